// The music report: renders a module through libmikmod exactly as the intro plays it and
// prints what the module does (length, patterns, effects, note-ons), what the render
// measures (loudness, range, peak, clipping, DC, stereo, top end) and, for an XM, the
// note check of every pitched instrument at every note the module plays with it; each
// figure beside its goal. With --check the exit status is 1 when any goal fails.
// With --notes FILE it also writes every note-on and key off as it was played, one a
// line: seconds, channel, note (0-based, -1 for a key off), instrument (0-based), and
// whether the note's sample loops (1), plays once (0) or is not known (-1: no XM).
// Usage: music_report [--check] [--notes FILE] MODULE

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "click_count.h"
#include "mikmod_render.h"
#include "module_walk.h"
#include "note_check.h"
#include "render_figures.h"
#include "xm_bytes.h"

namespace {

// rate comes from the fmt chunk; frames alternate left and right samples.
struct Wav {
  int rate = 0;
  std::vector<std::int16_t> frames;  // interleaved stereo
};

// A file that cannot be opened gives an empty vector, which every caller then rejects.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The caller must make sure that bytes at through at + 3 exist.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The 16-bit stereo PCM WAV that libmikmod's writer makes.
bool wav_read(const std::filesystem::path& path, Wav& wav) {
  const std::vector<std::uint8_t> bytes = file_bytes(path);
  // Chunks start at offset 12, after the RIFF size and form type, which are not checked.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return false;
  std::size_t at = 12;
  bool format_ok = false;
  // Each chunk is a 4-byte id, a 4-byte little-endian size and then its body.
  while (at + 8 <= bytes.size()) {
    const std::string_view id(reinterpret_cast<const char*>(bytes.data() + at), 4);
    const std::size_t size = le32(bytes, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      wav.rate = static_cast<int>(le32(bytes, body + 4));
      // Only 16-bit stereo PCM is accepted: format tag 1 at body, 2 channels at body + 2, 16 bits
      // at body + 14.
      format_ok = bytes[body] == 1 && bytes[body + 2] == 2 && bytes[body + 14] == 16;
    } else if (id == "data" && format_ok) {
      // A size running past the file's end is cut to the bytes actually there.
      const std::size_t end = std::min(bytes.size(), body + size);
      // Only whole 4-byte frames are kept, two samples each: 10 data bytes give 2 frames, 4
      // samples.
      wav.frames.resize((end - body) / 4 * 2);
      for (std::size_t i = 0; i < wav.frames.size(); ++i) {
        wav.frames[i] = static_cast<std::int16_t>(bytes[body + 2 * i] | bytes[body + 2 * i + 1] << 8);
      }
      return true;
    }
    // Chunk bodies are padded to an even length, so a size of 5 puts the next chunk at body + 6.
    at = body + size + (size & 1);
  }
  return false;
}

// 1 if the sample that the instrument plays at note loops, 0 if it plays once or the
// instrument has none there.
int xm_loops(const XmLayout& layout, int instrument, int note) {
  // Notes outside 0 to 95 and unknown instruments give 0.
  if (instrument < 0 || instrument >= static_cast<int>(layout.instruments.size()) || note < 0 || note > 95) return 0;
  const XmInstrument& xi = layout.instruments[static_cast<std::size_t>(instrument)];
  const std::size_t sample = xi.sample_of_note[static_cast<std::size_t>(note)];
  // A sample index beyond the instrument's samples gives 0.
  return sample < xi.sample_loops.size() && xi.sample_loops[sample] ? 1 : 0;
}

// Counts the failed goals and keeps a line for each failure, for the summary at the end.
struct Verdict {
  int failed = 0;
  std::vector<std::string> failures;
};

// Prints one figure beside its goal; a failing figure also goes into the verdict.
void line(Verdict& verdict, const std::string& figure, const std::string& value, const std::string& goal, bool pass) {
  std::printf("  %-44s %-32s %-16s %s\n", figure.c_str(), value.c_str(), goal.c_str(), pass ? "ok" : "FAIL");
  if (!pass) {
    ++verdict.failed;
    verdict.failures.push_back(figure + " " + value + " (goal " + goal + ")");
  }
}

// A figure with no goal, which never fails.
void info(const std::string& figure, const std::string& value) {
  std::printf("  %-44s %s\n", figure.c_str(), value.c_str());
}

// Formats one double into a 64-byte buffer; longer text is cut by snprintf.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// 0-based notes: 48 is "C-4" and 49 is "C#4". The note must not be negative.
std::string note_name(int note) {
  static constexpr const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  return std::string(names[note % 12]) + std::to_string(note / 12);
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "music_report.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; on failure path stays empty, and main checks for that.
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  // Removes the folder and all its renders, and ignores any error.
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Renders one note alone and measures it; false when the render fails.
bool check_note(const std::vector<std::uint8_t>& file, const XmLayout& layout, int instrument, int note,
                const std::filesystem::path& dir, NoteFigures& figures, std::string& error) {
  // Seconds per row: speed 6 at 125 bpm gives 6 × 2.5 / 125 = 0.12 s.
  const double row_seconds = layout.speed * 2.5 / layout.bpm;
  // With 0.12 s rows, a 1 s hold gives ceil(8.33) = 9 rows before the note off.
  const int off_row = static_cast<int>(std::ceil(note_check_hold_seconds / row_seconds));
  // About 4 s more rows for the release, and 256 at most.
  const int rows = std::min(256, off_row + static_cast<int>(std::ceil(4.0 / row_seconds)));
  // A copy of the module that plays only this instrument and note, with its note off at off_row.
  const std::vector<std::uint8_t> held = xm_held_note(file, layout, instrument, note, off_row, rows);
  const std::filesystem::path xm = dir / "note.xm";
  const std::filesystem::path wav_path = dir / "note.wav";
  std::ofstream(xm, std::ios::binary).write(reinterpret_cast<const char*>(held.data()),
                                            static_cast<std::streamsize>(held.size()));
  const RenderResult render = render_module_to_wav(xm.c_str(), wav_path.c_str(), nullptr, nullptr);
  Wav wav;
  if (!render.ok || !wav_read(wav_path, wav)) {
    error = render.ok ? "unreadable render" : render.error;
    return false;
  }
  // The measurement is anchored at the note off's time in seconds.
  figures = note_check_measure(wav.frames, wav.rate, off_row * row_seconds, note);
  return true;
}

}  // namespace

// Any number of flags in any order and exactly one module path.
int main(int argc, char** argv) {
  bool check = false;
  const char* module_path = nullptr;
  const char* notes_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--check") {
      check = true;
    } else if (std::string(argv[i]) == "--notes" && i + 1 < argc) {
      notes_path = argv[++i];
    } else if (module_path == nullptr) {
      module_path = argv[i];
    } else {
      // A second module path makes the usage invalid.
      module_path = nullptr;
      break;
    }
  }
  if (module_path == nullptr) {
    std::fprintf(stderr, "usage: music_report [--check] [--notes FILE] MODULE\n");
    // Exit 2 marks a usage or run error, apart from 1 for failed goals.
    return 2;
  }
  TempDir dir;
  if (dir.path.empty()) {
    std::fprintf(stderr, "music_report: no temporary folder\n");
    return 2;
  }

  ModuleWalk walk;
  // walk receives every tick of this render through module_walk_tick.
  const RenderResult render = render_module_to_wav(module_path, (dir.path / "song.wav").c_str(), module_walk_tick, &walk);
  Wav wav;
  if (!render.ok || !wav_read(dir.path / "song.wav", wav)) {
    std::fprintf(stderr, "music_report: %s\n", render.ok ? "unreadable render" : render.error.c_str());
    return 2;
  }
  // The writer mixes whole blocks past the end: the figures cover the song itself.
  const auto song_frames = static_cast<std::size_t>(static_cast<double>(render.length_ms) / 1000.0 * wav.rate);
  wav.frames.resize(std::min(wav.frames.size(), song_frames * 2));
  RenderFigures figures;
  if (!render_figures_measure(wav.frames, wav.rate, figures)) {
    std::fprintf(stderr, "music_report: libebur128 failed\n");
    return 2;
  }

  Verdict verdict;
  const double seconds = render.length_ms / 1000.0;
  std::printf("%s: %d channels, rendered as the intro plays it (4 voices, %d Hz, 16-bit stereo)\n",
              module_path, walk.channels, wav.rate);
  std::printf("  %-44s %-32s %-16s %s\n", "figure", "value", "goal", "");
  // The length passes only if the song really ends, after at least 150 s; a looping song fails.
  line(verdict, render.looped ? "length until the module loops" : "length until the module ends",
       format("%.2f s", seconds), ">= 150 s", seconds >= 150 && !render.looped);
  line(verdict, "distinct patterns played", std::to_string(walk.patterns.size()), ">= 16", walk.patterns.size() >= 16);
  const int kinds = module_walk_expression_kinds(walk);
  line(verdict, "kinds of effects (effect and volume column)", std::to_string(kinds), ">= 5", kinds >= 5);
  std::string used;
  std::string steering;
  // Each used kind goes into one of two lists as "name count", split by whether it steers the
  // song.
  for (std::size_t kind = 0; kind < effect_kind_count; ++kind) {
    if (walk.effect_cells[kind] == 0) continue;
    const auto k = static_cast<EffectKind>(kind);
    std::string& list = effect_kind_steers_song(k) ? steering : used;
    if (!list.empty()) list += ", ";
    list += effect_kind_name(k);
    list += " " + std::to_string(walk.effect_cells[kind]);
  }
  info("  cells per kind, as played", used.empty() ? "none" : used);
  info("  steering the song (not counted)", steering.empty() ? "none" : steering);
  // 1200 note-ons on 4 channels over 150 s give 1200 / 600 = 2.00.
  const double per_channel = walk.channels > 0 && seconds > 0 ? 1.0 / (walk.channels * seconds) : 0;
  info("note-ons per second per channel",
       format("%.2f", static_cast<double>(walk.note_ons) * per_channel) + " (" +
           format("%.2f", static_cast<double>(walk.note_ons + walk.arpeggio_rows_without_note) * per_channel) +
           " with each arpeggio row as a strike)");
  line(verdict, "integrated loudness (ITU-R BS.1770)", format("%.1f LUFS", figures.integrated_lufs), "-16 to -13 LUFS",
       figures.integrated_lufs >= -16 && figures.integrated_lufs <= -13);
  line(verdict, "loudness range (EBU R128, 3 s windows)", format("%.1f LU", figures.loudness_range_lu), ">= 5 LU",
       figures.loudness_range_lu >= 5);
  line(verdict, "sample peak", format("%.2f dBFS", figures.sample_peak_dbfs), "-3 to -1 dBFS",
       figures.sample_peak_dbfs >= -3 && figures.sample_peak_dbfs <= -1);
  line(verdict, "clipped samples", std::to_string(figures.clipped), "0", figures.clipped == 0);
  line(verdict, "DC offset left / right (16-bit units)",
       format("%.1f", figures.dc_left) + " / " + format("%.1f", figures.dc_right), "within 50",
       std::abs(figures.dc_left) <= 50 && std::abs(figures.dc_right) <= 50);
  line(verdict, "left/right correlation", format("%.3f", figures.correlation) + format(" (side %.1f dB under mid)", figures.side_under_mid_db),
       "<= 0.8", figures.correlation <= 0.8);
  line(verdict, "energy above 12 kHz", format("%.1f dB of the whole", figures.above_12k_db), "-26 to -17 dB",
       figures.above_12k_db >= -26 && figures.above_12k_db <= -17);
  line(verdict, "L/R level, the 10 s window leaning most",
       format("%+.1f dB", figures.widest_lean_db) + (figures.widest_lean_db >= 0 ? " (left, " : " (right, ") +
           format("from %.0f s)", figures.widest_lean_at),
       "within 3 dB", std::abs(figures.widest_lean_db) <= 3);
  const double climax = figures.loudest_second_half_lufs - figures.loudest_first_half_lufs;
  line(verdict, "climax: loudest 3 s, second half over first",
       format("%+.1f LU", climax) + format(" (%.1f", figures.loudest_first_half_lufs) +
           format(" / %.1f LUFS, ", figures.loudest_second_half_lufs) + format("at %.0f s)", figures.loudest_second_half_at),
       ">= +2 LU", climax >= 2);

  // xm_layout_read fails for anything that is not an XM, and its error is printed with the note
  // check's skip.
  const std::vector<std::uint8_t> file = file_bytes(module_path);
  XmLayout layout;
  std::string error;
  const bool xm = xm_layout_read(file, layout, error);
  if (notes_path != nullptr) {
    // If the file cannot be opened the loop writes nothing, and the error is reported after it.
    std::FILE* notes = std::fopen(notes_path, "w");
    for (const NoteEvent& event : walk.events) {
      if (notes != nullptr) {
        // The last field is -1 for every event when the module is not an XM.
        std::fprintf(notes, "%.3f %d %d %d %d\n", event.seconds, event.channel, event.note, event.instrument,
                     xm ? xm_loops(layout, event.instrument, event.note) : -1);
      }
    }
    if (notes == nullptr || std::fclose(notes) != 0) {
      std::fprintf(stderr, "music_report: cannot write %s\n", notes_path);
      return 2;
    }
  }
  if (xm) {
    // The highest note-on of a looped (pitched) sample in each half of the song.
    int top_first = -1;
    int top_second = -1;
    for (const NoteEvent& event : walk.events) {
      if (event.note < 0 || xm_loops(layout, event.instrument, event.note) != 1) continue;
      // The halves split at half the song's length in seconds.
      int& top = event.seconds < seconds / 2 ? top_first : top_second;
      top = std::max(top, event.note);
    }
    // Passes only when the second half reaches strictly higher; equal tops fail.
    line(verdict, "climax: highest note, first / second half",
         (top_first < 0 ? std::string("none") : note_name(top_first)) + " / " +
             (top_second < 0 ? std::string("none") : note_name(top_second)),
         "higher second", top_second > top_first);
  }
  if (!xm) {
    std::printf("note check: only for XM modules (%s)\n", error.c_str());
  } else {
    std::printf("note check: each note held %.1f s alone, measured over its last %.1f s; pitched = the note's sample loops\n",
                note_check_hold_seconds, note_check_window_seconds);
    std::printf("  goals: off-harmonic <= -40 dB, tuning within 10 cents, click <= 1.5 x held RMS\n");
    std::printf("  (steps over the held RMS: edge = largest in the first and last 3 ms, wave = the held wave's own;\n"
                "   click = the larger of the first sample out of silence, the last into it, and edge - wave)\n");
    std::printf("  %-14s %-5s %12s %8s %10s %10s %10s\n", "instrument", "note", "off-harm dB", "cents", "edge step",
                "wave step", "click");
    // Instruments and their notes come out in ascending order, since both the map and its sets are
    // ordered.
    for (const auto& [instrument, notes] : walk.instrument_notes) {
      // Instrument numbers the layout does not hold are skipped.
      if (instrument >= static_cast<int>(layout.instruments.size())) continue;
      const XmInstrument& xi = layout.instruments[static_cast<std::size_t>(instrument)];
      const std::string name = std::to_string(instrument + 1) + " " + xi.name;
      std::string one_shots;
      for (const int note : notes) {
        // Notes whose sample does not loop are only listed, not rendered.
        if (xm_loops(layout, instrument, note) != 1) {
          if (!one_shots.empty()) one_shots += ' ';
          one_shots += note_name(note);
          continue;
        }
        NoteFigures nf;
        const std::string label = name + " " + note_name(note);
        if (!check_note(file, layout, instrument, note, dir.path, nf, error)) {
          line(verdict, label, "render failed: " + error, "", false);
          continue;
        }
        if (nf.silent) {
          line(verdict, label, "silent", "sounds", false);
          continue;
        }
        // The same thresholds as the printed goals.
        const bool pass = nf.off_harmonic_db <= -40 && std::abs(nf.cents) <= 10 && nf.click_step <= 1.5;
        std::printf("  %-14s %-5s %12.1f %8.1f %10.2f %10.2f %10.2f%s %s\n", name.c_str(), note_name(note).c_str(),
                    nf.off_harmonic_db, nf.cents, nf.edge_step, nf.wave_step, nf.click_step,
                    nf.ended ? "" : " (release outlasts the render)", pass ? "ok" : "FAIL");
        if (!pass) {
          ++verdict.failed;
          // The failure text names only the measures that missed.
          verdict.failures.push_back("note check " + label + ":" +
                                     (nf.off_harmonic_db > -40 ? format(" off-harmonic %.1f dB", nf.off_harmonic_db) : "") +
                                     (std::abs(nf.cents) > 10 ? format(" tuning %.1f cents", nf.cents) : "") +
                                     (nf.click_step > 1.5 ? format(" click %.2f", nf.click_step) : ""));
        }
      }
      if (!one_shots.empty()) std::printf("  %-14s one-shot (not pitched): %s\n", name.c_str(), one_shots.c_str());
    }
  }

  if (xm) {
    std::printf("song check: each channel rendered alone; a click is a step above %.0f dBFS over %.0f times the largest\n"
                "  step within %.0f ms before and after it (%.0f ms around it left out), steps within %.0f ms counted once\n",
                click_floor_dbfs, click_ratio, click_window_seconds * 1000, click_gap_seconds * 1000,
                click_merge_seconds * 1000);
    // Each channel is rendered from a copy of the module with only that channel kept.
    for (int channel = 0; channel < layout.channels; ++channel) {
      const std::string label = "clicks, channel " + std::to_string(channel + 1) + " alone";
      const std::vector<std::uint8_t> alone = xm_one_channel(file, layout, channel);
      const std::filesystem::path xm_path = dir.path / "channel.xm";
      const std::filesystem::path wav_path = dir.path / "channel.wav";
      std::ofstream(xm_path, std::ios::binary)
          .write(reinterpret_cast<const char*>(alone.data()), static_cast<std::streamsize>(alone.size()));
      // An empty copy is not rendered; its default result has ok false.
      const RenderResult one = alone.empty() ? RenderResult{} : render_module_to_wav(xm_path.c_str(), wav_path.c_str(), nullptr, nullptr);
      Wav channel_wav;
      if (!one.ok || !wav_read(wav_path, channel_wav)) {
        line(verdict, label, "render failed: " + (alone.empty() ? std::string("malformed patterns") : one.error), "0", false);
        continue;
      }
      // Cut to the full song's frame count, so the blocks mixed past the end are not searched.
      channel_wav.frames.resize(std::min(channel_wav.frames.size(), song_frames * 2));
      const std::vector<Click> clicks = click_find(channel_wav.frames, channel_wav.rate);
      std::string where;
      // At most six clicks are listed, and "..." marks more.
      for (std::size_t i = 0; i < clicks.size() && i < 6; ++i) {
        where += format(i == 0 ? " at %.2f s" : ", %.2f s", clicks[i].seconds) +
                 format(" (%.1f dBFS, ", clicks[i].step_dbfs) + format("%.0fx)", clicks[i].ratio);
      }
      if (clicks.size() > 6) where += ", ...";
      line(verdict, label, std::to_string(clicks.size()) + where, "0", clicks.empty());
    }
  }

  std::printf("%d goal%s failed\n", verdict.failed, verdict.failed == 1 ? "" : "s");
  for (const std::string& failure : verdict.failures) std::printf("  FAILED: %s\n", failure.c_str());
  // Failed goals change the exit status only with --check.
  return check && verdict.failed > 0 ? 1 : 0;
}
