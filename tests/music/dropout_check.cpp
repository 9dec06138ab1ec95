// Finds dropouts in a recording of the intro's music: silent runs of 10 ms or more that
// the module's offline render does not have at that place. The servers pass the
// samples through untouched, so the sound before a silent run is found in the render
// as it is, and the render tells how much silence follows there (at the module's end,
// its tail and then its beginning, since the module restarts). Where the server itself
// spoiled the sound before a run (a missed cycle), the sound after it is looked up
// instead, and the render's silence that ends there.
// A restart that comes before the output has played the module's end drops what the
// output still held: the silent run at the end is then shorter than the render's, a cut.
// And the recording must hold the render's sound itself, in order: from its first sound
// on, it follows the render sample for sample, through each restart into the module's
// beginning; only silence may differ in length (the runs above judge that). Where it
// leaves the render (sound missing, repeated, or not the module's), it is a break.
// Usage: dropout_check [--tick FRAMES] RENDER.wav MODULE_MS RECORDING.raw ALLOWANCE_MS [STALLS END]
//   RECORDING is raw s16le stereo at 44100 Hz; a run may exceed the render's silence at
//   its place by ALLOWANCE_MS, and at the module's end by the player's step (above),
//   from the frames of the module's tick, FRAMES. STALLS is stall_watch's report for the recording, END the
//   time its recorder was stopped, in that report's clock (its start is no anchor: a
//   server records nothing while its sink waits for a stream): a run within a second of
//   a moment when a processor stood still ("stall FROM TO"), and no longer than
//   that moment, or of a cycle the server's own graph missed ("missed FROM TO", from the
//   server's log), and no longer than that cycle, is excused: the player had no part in
//   it. Cuts and breaks are excused by the same rule, by the sound they lack.
//   Exit 0: no dropout, cut or break; 1: some; 2: unusable input.
//   The last lines count the breaks and whole cycles, then the runs, the dropouts, the
//   runs at the module's end and the cuts among them.
// Usage: dropout_check --events STALLS [TIME...]
//   Of a server's events (underruns) at these times, in STALLS' clock, prints how many no
//   stall explains by the same rule, then " at" and their times.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int64_t rate = 44100;
constexpr int64_t min_run = rate / 100;  // 10 ms
constexpr int32_t silence_level = 8;     // of 32767: below any note's sound
constexpr int64_t context = 1024;        // frames before a run that locate it
// A silent run at the module's end may fall short of the render's silence there by this
// much: the song clock that gives the module's end counts whole milliseconds, and the
// silence's edges are found to a few samples. The player joins the module's beginning to
// its end in the stream it hands over, a tick after the tick that ended it, and never
// earlier; a restart that stops the output drops what the server still queues: 150 ms
// when it does not wait for the queue to play out, 8 to 14 ms when it waits and misses.
constexpr int64_t cut_tolerance = rate / 200;  // 5 ms
// How late a restart may come: the player mixes in updates of 1024 frames, and where the
// update that saw the module's end had mixed more than a tick past it, the beginning
// comes at the next sample, late by that update's rest (less than 1024 frames less a
// tick). The tick is the module's (--tick, from module_render); without it, a whole
// update. The song clock's whole milliseconds add up to 1 ms to the render's silence.
// These are the player's own steps, not the server's: a restart that waits for the
// server comes a step of the server's later (PipeWire: 11.6 ms) when it misses.
constexpr int64_t update_frames = 1024;
constexpr int64_t clock_resolution = rate / 1000 + 2;
struct Sound {
  std::vector<int16_t> samples;  // interleaved stereo
  int64_t frames() const { return static_cast<int64_t>(samples.size() / 2); }
  bool silent(int64_t frame) const {
    return std::abs(samples[2 * frame]) <= silence_level && std::abs(samples[2 * frame + 1]) <= silence_level;
  }
};

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Sound sound_of(const std::string& bytes, std::size_t from, std::size_t size) {
  Sound sound;
  sound.samples.resize(std::min(size, bytes.size() - from) / 4 * 2);
  std::memcpy(sound.samples.data(), bytes.data() + from, sound.samples.size() * 2);
  return sound;
}

uint32_t le32(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// The samples of a WAV file's data chunk.
std::optional<Sound> wav_sound(const std::string& bytes) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = le32(bytes, at + 4);
    if (bytes.compare(at, 4, "data") == 0) return sound_of(bytes, at + 8, size);
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

int64_t silent_from(const Sound& sound, int64_t frame, int64_t end) {
  int64_t n = 0;
  while (frame + n < end && sound.silent(frame + n)) ++n;
  return n;
}

// The silence that ends right before `frame`.
int64_t silent_before(const Sound& sound, int64_t frame) {
  int64_t n = 0;
  while (frame - n > 0 && sound.silent(frame - n - 1)) ++n;
  return n;
}

// Where the render holds these frames exactly: the frame right after each place.
std::vector<int64_t> places_in(const Sound& render, const int16_t* frames, int64_t count) {
  std::vector<int64_t> places;
  const auto* hay = reinterpret_cast<const char*>(render.samples.data());
  const std::size_t hay_size = render.samples.size() * 2;
  const std::size_t needle_size = static_cast<std::size_t>(count) * 4;
  for (std::size_t from = 0; from + needle_size <= hay_size;) {
    const void* hit = memmem(hay + from, hay_size - from, frames, needle_size);
    if (hit == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - hay);
    if (at % 4 == 0) places.push_back(static_cast<int64_t>(at / 4) + count);
    from = at + 1;
  }
  return places;
}

double ms(int64_t frames) { return static_cast<double>(frames) * 1000.0 / rate; }

// A time when a processor stood still, or when the server missed a cycle of its
// own, in seconds of stall_watch's clock. Stalls less than a burst apart count as one:
// the player had no time to catch up between. So does a cycle missed less than a burst
// after a stall: the server catching up on the time it lost (seen: 37 ms still, a
// 12 ms cycle missed 48 ms later, 58 ms of the module lost). Other missed cycles each
// stand alone, since the server plays on between them.
struct Stall {
  double from;
  double to;
  bool missed_cycle;
  bool then_missed;  // a stall that a missed cycle joined
  // What it may cost the sound: as much as it lasted. A logged missed cycle cost its own
  // quantum and no more here (11.6 ms of 11.6), a stall less than it lasted.
  double ms() const { return (to - from) * 1000.0; }
};
// The stall report gives whole microseconds: a missed cycle of 512 frames may come out a
// microsecond short of them.
constexpr double report_resolution_ms = 0.002;
constexpr double burst_s = 0.2;
// How far from a stall its silence may show: the queue plays out first, and a server
// that lost time shifts what came before in the recording.
constexpr double reach_s = 1.0;

std::optional<std::vector<Stall>> read_stalls(const char* path) {
  const auto text = read_file(path);
  if (!text) return std::nullopt;
  std::vector<Stall> read;
  std::istringstream lines(*text);
  std::string word;
  while (lines >> word) {
    if (word != "stall" && word != "missed") continue;
    Stall stall{};
    stall.missed_cycle = word == "missed";
    if (!(lines >> stall.from >> stall.to) || stall.to < stall.from) return std::nullopt;
    read.push_back(stall);
  }
  // The missed cycles come after the stalls in the report.
  std::stable_sort(read.begin(), read.end(), [](const Stall& a, const Stall& b) { return a.from < b.from; });
  std::vector<Stall> stalls;
  for (const Stall& stall : read) {
    if (!stalls.empty() && !stalls.back().missed_cycle && stall.from - stalls.back().to < burst_s) {
      stalls.back().to = std::max(stalls.back().to, stall.to);
      stalls.back().then_missed = stalls.back().then_missed || stall.missed_cycle;
    } else {
      stalls.push_back(stall);
    }
  }
  return stalls;
}

// The stall that explains a silent run starting at `at` whose silence beyond the
// render's is `excess_ms`.
const Stall* stall_behind(const std::vector<Stall>& stalls, double at, double excess_ms, double allowance_ms) {
  for (const Stall& stall : stalls) {
    if (at >= stall.from - reach_s && at <= stall.to + reach_s &&
        excess_ms <= stall.ms() + allowance_ms + report_resolution_ms) {
      return &stall;
    }
  }
  return nullptr;
}

// Frames from `r` of the recording and `p` of the render on that are the same, up to
// `last` and `module_end`.
int64_t same_run(const Sound& recording, int64_t r, int64_t last, const Sound& render, int64_t p, int64_t module_end) {
  const int64_t n = std::min(last - r, module_end - p);
  int64_t k = 0;
  while (k < n && recording.samples[2 * (r + k)] == render.samples[2 * (p + k)] &&
         recording.samples[2 * (r + k) + 1] == render.samples[2 * (p + k) + 1]) {
    ++k;
  }
  return k;
}

// Frames from `from` to `to` outside silent runs of 10 ms or more (whole runs, which
// may begin before `from` or end after `to`).
int64_t audible(const Sound& sound, int64_t from, int64_t to) {
  int64_t n = 0;
  for (int64_t frame = from; frame < to;) {
    const int64_t silent = silent_from(sound, frame, sound.frames());
    const int64_t run = silent + (frame == from ? silent_before(sound, frame) : 0);
    const int64_t within = std::min(silent, to - frame);
    if (run < min_run) n += within;
    frame += within;
    if (frame < to) {
      ++n;  // the sound after the run
      ++frame;
    }
  }
  return n;
}

// Where the recording's sound found again after `r` lies in the render, and what lies
// between: `spoiled`, the recording's sound from `r` to there that is not the render's;
// `missing`, the render's sound it skipped (or played twice). The render may go on
// anywhere from `from` to `to`, its silence between (or, past the module's end, before
// its first sound).
struct Found {
  int64_t r = 0;
  int64_t p = 0;
  int64_t spoiled = 0;
  int64_t missing = 0;
  bool repeated = false;
  bool wrapped = false;  // into the module's beginning
  int64_t wrong() const { return std::max(spoiled, missing); }
};

struct Render {
  const Sound& sound;
  int64_t module_end;
  int64_t first;  // its first sound
};

// The recording's sound is looked for this far past a break, a quarter context at a time.
constexpr int64_t search_limit = 2 * rate;
constexpr int64_t min_locate = 32;  // frames that still locate the recording's last sound

std::optional<Found> find_again(const Render& render, const Sound& recording, int64_t r, int64_t last, int64_t from,
                                int64_t to, bool may_wrap) {
  for (int64_t skip = 0; skip <= search_limit; skip += context / 4) {
    if (r + skip >= last) break;
    const int64_t at = r + skip + silent_from(recording, r + skip, last);
    const int64_t count = std::min(context, last - at);
    if (count < min_locate) break;
    std::optional<Found> best;
    for (const int64_t end : places_in(render.sound, &recording.samples[2 * at], count)) {
      Found found;
      found.r = at;
      found.p = end - count;
      found.spoiled = audible(recording, r, at);
      const int64_t q = found.p;
      if (q >= from && q <= to) {
        found.missing = 0;
      } else if (may_wrap && q <= render.first) {
        found.wrapped = true;
      } else if (q > to) {
        found.missing = audible(render.sound, to, q);
      } else {
        const int64_t again = audible(render.sound, q, from);
        const int64_t ahead = audible(render.sound, to, render.module_end) + audible(render.sound, 0, q);
        found.repeated = again < ahead;
        found.wrapped = !found.repeated;
        found.missing = std::min(again, ahead);
      }
      if (!best || found.wrong() < best->wrong()) best = found;
    }
    if (best) return best;
  }
  return std::nullopt;
}

int usage() {
  std::fprintf(stderr,
               "usage: dropout_check [--tick FRAMES] RENDER.wav MODULE_MS RECORDING.raw ALLOWANCE_MS [STALLS END]\n"
               "       dropout_check --events STALLS [TIME...]\n");
  return 2;
}

// The events that no stall explains: an event takes no time of its own, so it needs only
// to lie within a stall's reach.
int unexplained_events(const char* stalls_path, std::span<char*> times) {
  const auto stalls = read_stalls(stalls_path);
  if (!stalls) {
    std::fprintf(stderr, "dropout_check: cannot read the stalls in %s\n", stalls_path);
    return 2;
  }
  int left = 0;
  std::string at;
  for (const char* time : times) {
    if (stall_behind(*stalls, std::atof(time), 0, 0) != nullptr) continue;
    ++left;
    at += std::string(" ") + time;
  }
  std::printf("%d%s%s\n", left, at.empty() ? "" : " at", at.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--events") == 0) {
    return unexplained_events(argv[2], std::span(argv + 3, static_cast<std::size_t>(argc - 3)));
  }
  int64_t tick = 0;
  if (argc >= 3 && std::strcmp(argv[1], "--tick") == 0) {
    tick = std::atoll(argv[2]);
    if (tick <= 0 || tick > update_frames) return usage();
    argc -= 2;
    argv += 2;
  }
  if (argc != 5 && argc != 7) return usage();
  // How much more silence than the render's a restart may bring.
  const int64_t restart_late = update_frames - tick + clock_resolution;
  std::vector<Stall> stalls;
  double end = 0;
  if (argc == 7) {
    const auto read = read_stalls(argv[5]);
    if (!read) {
      std::fprintf(stderr, "dropout_check: cannot read the stalls in %s\n", argv[5]);
      return 2;
    }
    stalls = *read;
    end = std::atof(argv[6]);
  }
  const auto render_bytes = read_file(argv[1]);
  const auto recording_bytes = read_file(argv[3]);
  const std::optional<Sound> render = render_bytes ? wav_sound(*render_bytes) : std::nullopt;
  if (!render || !recording_bytes) {
    std::fprintf(stderr, "dropout_check: cannot read %s or %s\n", argv[1], argv[3]);
    return 2;
  }
  const Sound recording = sound_of(*recording_bytes, 0, recording_bytes->size());
  // A place in the recording as a time in the stall report's clock.
  const auto time_of = [&](int64_t frame) { return end - ms(recording.frames() - frame) / 1000; };
  const int64_t module_end = std::min<int64_t>(render->frames(), std::atoll(argv[2]) * rate / 1000);
  const int64_t allowance = static_cast<int64_t>(std::atoll(argv[4])) * rate / 1000;
  const int64_t head = silent_from(*render, 0, module_end);

  int64_t first = 0;
  while (first < recording.frames() && recording.silent(first)) ++first;
  int64_t last = recording.frames();
  while (last > first && recording.silent(last - 1)) --last;
  // The check means something only if the recording is the render's sound.
  if (last - first < 4 * context ||
      places_in(*render, &recording.samples[2 * (first + context)], context).empty()) {
    std::printf("the recording (%.0f ms of sound) is not the module's sound as rendered\n", ms(last - first));
    return 2;
  }
  std::printf("sound from %.3f s to %.3f s of the recording\n", ms(first) / 1000, ms(last) / 1000);

  // What excuses a fault at `frame` that lacks or adds `wrong_ms` of sound, if anything.
  const auto excuse = [&](int64_t frame, double wrong_ms, double allowance_ms) -> std::string {
    const Stall* stall = stall_behind(stalls, time_of(frame), wrong_ms, allowance_ms);
    if (stall == nullptr) return "";
    std::array<char, 128> text{};
    std::snprintf(text.data(), text.size(), ": excused, %s %.0f ms at %.3f s",
                  stall->missed_cycle  ? "the server missed a cycle of"
                  : stall->then_missed ? "the machine stood still, and the server missed a cycle after it, for"
                                       : "the machine stood still for",
                  stall->ms(),
                  ms(frame) / 1000 + stall->from - time_of(frame));
    return text.data();
  };

  int dropouts = 0;
  int cuts = 0;
  int excused = 0;
  int runs = 0;
  int restarts = 0;
  for (int64_t frame = first; frame < last;) {
    const int64_t length = silent_from(recording, frame, last);
    if (length < min_run) {
      frame += length + 1;
      continue;
    }
    ++runs;
    const int64_t before = std::min(context, frame - first);
    int64_t expected = -1;
    int64_t least = -1;  // the shortest the render has at any of the places
    bool at_end = false;
    for (const int64_t place : places_in(*render, &recording.samples[2 * (frame - before)], before)) {
      int64_t there = place < module_end ? silent_from(*render, place, module_end) : 0;
      if (place + there >= module_end) {
        there += head;
        at_end = true;
      }
      expected = std::max(expected, there);
      least = least < 0 ? there : std::min(least, there);
    }
    // A run whose sound before is not the render's: the server spoiled it. The sound
    // after it, and the silence the render has right before that, tell what it should be.
    const bool spoiled = expected < 0;
    if (spoiled && last - (frame + length) >= context) {
      for (const int64_t place : places_in(*render, &recording.samples[2 * (frame + length)], context)) {
        const int64_t from = std::min(place - context, module_end);
        int64_t there = silent_before(*render, from);
        if (from - there <= 0) {
          there += silent_before(*render, module_end);
          at_end = true;
        }
        expected = std::max(expected, there);
      }
    }
    if (at_end) ++restarts;
    const bool dropout = expected < 0 || length > expected + (at_end ? restart_late : allowance);
    // The end of a module whose sound before is known, followed by less silence than the
    // render has there: a restart that dropped what the output still held.
    const bool cut = !dropout && at_end && !spoiled && length + cut_tolerance < least;
    std::string verdict;
    if (dropout) {
      verdict = excuse(frame, ms(length - std::max<int64_t>(expected, 0)), ms(allowance));
      if (verdict.empty()) {
        verdict = ": DROPOUT";
        ++dropouts;
      } else {
        ++excused;
      }
    } else if (cut) {
      verdict = excuse(frame, ms(least - length), ms(cut_tolerance));
      if (verdict.empty()) {
        verdict = ": CUT, the module's end is missing";
        ++cuts;
      } else {
        ++excused;
      }
    }
    std::printf("silent run at %.3f s: %.1f ms; the render has %s there%s%s\n", ms(frame) / 1000, ms(length),
                expected < 0 ? "no such sound" : (std::to_string(ms(expected)).substr(0, 6) + " ms").c_str(),
                spoiled && expected >= 0 ? " (found by the sound after it)" : "", verdict.c_str());
    frame += length;
  }

  // The sound itself, followed through the render from the recording's first sound.
  const Render whole{*render, module_end, head};
  int breaks = 0;
  int crossed = 0;  // restarts the sound went through into the module's beginning
  int whole_cycles = 0;
  bool from_beginning = false;  // the cycle heard now began at the module's beginning
  bool unbroken = true;         // and has had no break since
  int64_t r = first;
  int64_t p = 0;
  if (const auto found = find_again(whole, recording, first, last, 0, head, false); found) {
    r = found->r;
    p = found->p;
    from_beginning = found->missing == 0 && found->spoiled == 0;
    if (!from_beginning) {
      std::printf("the recording takes the module up at %.3f s of it\n", ms(p) / 1000);
    }
  } else {
    r = last;
  }
  while (r < last) {
    const int64_t same = same_run(recording, r, last, *render, p, module_end);
    r += same;
    p += same;
    if (r >= last) break;
    // The recording and the render part here. The render's silence from here on (into
    // the module's beginning, if it lasts to the end) may be longer or shorter in the
    // recording: the sound must go on where the render's does.
    const int64_t resumes = p + silent_from(*render, p, module_end);
    const bool wraps = resumes >= module_end;
    const auto found = find_again(whole, recording, r, last, p, wraps ? module_end : resumes, wraps);
    if (!found || found->wrong() > 0) {
      unbroken = false;
      std::string verdict;
      if (!found) {
        verdict = ": BREAK";
        ++breaks;
        std::printf("break at %.3f s (%.3f s of the module): the rest is not the module's sound%s\n",
                    ms(r) / 1000, ms(p) / 1000, verdict.c_str());
        break;
      }
      verdict = excuse(r, ms(found->wrong()), ms(allowance));
      if (verdict.empty()) {
        verdict = ": BREAK";
        ++breaks;
      } else {
        ++excused;
      }
      std::printf("break at %.3f s (%.3f s of the module): %.1f ms of the module's sound %s, %.1f ms of sound it "
                  "does not have; it goes on at %.3f s of the module%s\n",
                  ms(r) / 1000, ms(p) / 1000, ms(found->missing), found->repeated ? "again" : "missing",
                  ms(found->spoiled), ms(found->p) / 1000, verdict.c_str());
    }
    if (found->wrapped) {
      ++crossed;
      if (from_beginning && unbroken && found->wrong() == 0) ++whole_cycles;
      from_beginning = found->missing == 0 || found->p <= head;
      unbroken = true;
    }
    r = found->r;
    p = found->p;
  }

  if (argc == 7) {
    double longest = 0;
    int standstills = 0;
    int missed = 0;
    const double recording_s = ms(recording.frames()) / 1000;
    for (const Stall& stall : stalls) {
      // The server's log covers more than this recording.
      const double at = recording_s - (end - stall.from);
      if (at < -reach_s || at > recording_s + reach_s) continue;
      if (stall.missed_cycle || stall.then_missed) ++missed;
      if (!stall.missed_cycle) {
        ++standstills;
        longest = std::max(longest, stall.ms());
      }
      std::printf("%s at %.3f s of the recording: %.0f ms\n",
                  stall.missed_cycle  ? "missed cycle"
                  : stall.then_missed ? "stall, then a missed cycle"
                                      : "stall",
                  at, stall.ms());
    }
    std::printf("the machine stood still %d times (the longest %.0f ms), the server missed %d cycles; %d faults "
                "excused\n",
                standstills, longest, missed, excused);
  }
  std::printf("the sound follows the render through %d restarts, %d cycles whole from beginning to end; %d breaks\n",
              crossed, whole_cycles, breaks);
  std::printf("%d silent runs of 10 ms or more, %d dropouts, %d at the module's end, %d cut\n", runs, dropouts,
              restarts, cuts);
  return dropouts == 0 && cuts == 0 && breaks == 0 ? 0 : 1;
}
