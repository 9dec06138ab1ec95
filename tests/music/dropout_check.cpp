// Finds dropouts in a recording of the intro's music: silent runs of 10 ms or more that
// the module's offline render does not have at that place. The servers pass the
// samples through untouched, so the sound before a silent run is found in the render
// as it is, and the render tells how much silence follows there (at the module's end,
// its tail and then its beginning, since the module restarts). Where the server itself
// spoiled the sound before a run (a missed cycle), the sound after it is looked up
// instead, and the render's silence that ends there.
// Usage: dropout_check RENDER.wav MODULE_MS RECORDING.raw ALLOWANCE_MS [STALLS END]
//   RECORDING is raw s16le stereo at 44100 Hz; a run may exceed the render's silence at
//   its place by ALLOWANCE_MS. STALLS is stall_watch's report for the recording, END the
//   time its recorder was stopped, in that report's clock (its start is no anchor: a
//   server records nothing while its sink waits for a stream): a run within a second of
//   a moment when the whole machine stood still ("stall FROM TO"), and no longer than
//   that moment, or of a cycle the server's own graph missed ("missed FROM TO", from the
//   server's log), and no longer than a few such cycles, is excused: the player had no
//   part in it.
//   Exit 0: no dropout; 1: dropouts; 2: unusable input.
//   The last line counts the runs, the dropouts and the runs at the module's end.
// Usage: dropout_check --events STALLS [TIME...]
//   Of a server's events (underruns) at these times, in STALLS' clock, prints how many no
//   stall explains by the same rule, then " at" and their times.
#include <algorithm>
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

// A time when the whole machine stood still, or when the server missed a cycle of its
// own, in seconds of stall_watch's clock. Stalls less than a burst apart count as one:
// the player had no time to catch up between. Missed cycles each stand alone, since the
// server plays on between them.
struct Stall {
  double from;
  double to;
  bool missed_cycle;
  double ms() const { return (to - from) * 1000.0; }
  // The silence it may leave. One logged missed cycle has come with up to four silent
  // quanta around it and no underrun of the stream: the log need not name every cycle.
  double excusable_ms() const { return missed_cycle ? 4 * ms() : ms(); }
};
constexpr double burst_s = 0.2;
// How far from a stall its silence may show: the queue plays out first, and a server
// that lost time shifts what came before in the recording.
constexpr double reach_s = 1.0;

std::optional<std::vector<Stall>> read_stalls(const char* path) {
  const auto text = read_file(path);
  if (!text) return std::nullopt;
  std::vector<Stall> stalls;
  std::istringstream lines(*text);
  std::string word;
  while (lines >> word) {
    if (word != "stall" && word != "missed") continue;
    Stall stall{};
    stall.missed_cycle = word == "missed";
    if (!(lines >> stall.from >> stall.to) || stall.to < stall.from) return std::nullopt;
    if (!stall.missed_cycle && !stalls.empty() && !stalls.back().missed_cycle &&
        stall.from - stalls.back().to < burst_s) {
      stalls.back().to = stall.to;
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
    if (at >= stall.from - reach_s && at <= stall.to + reach_s && excess_ms <= stall.excusable_ms() + allowance_ms) {
      return &stall;
    }
  }
  return nullptr;
}

int usage() {
  std::fprintf(stderr,
               "usage: dropout_check RENDER.wav MODULE_MS RECORDING.raw ALLOWANCE_MS [STALLS END]\n"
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
  if (argc != 5 && argc != 7) return usage();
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

  int dropouts = 0;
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
    bool at_end = false;
    for (const int64_t place : places_in(*render, &recording.samples[2 * (frame - before)], before)) {
      int64_t there = place < module_end ? silent_from(*render, place, module_end) : 0;
      if (place + there >= module_end) {
        there += head;
        at_end = true;
      }
      expected = std::max(expected, there);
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
    const bool dropout = expected < 0 || length > expected + allowance;
    const Stall* stall = dropout ? stall_behind(stalls, time_of(frame),
                                                ms(length - std::max<int64_t>(expected, 0)), ms(allowance))
                                 : nullptr;
    std::string verdict = dropout ? ": DROPOUT" : "";
    if (stall != nullptr) {
      ++excused;
      verdict = std::string(stall->missed_cycle ? ": excused, the server missed a cycle of "
                                                : ": excused, the machine stood still for ") +
                std::to_string(static_cast<int>(stall->ms())) + " ms at " +
                std::to_string(ms(frame) / 1000 + stall->from - time_of(frame)).substr(0, 6) + " s";
    } else if (dropout) {
      ++dropouts;
    }
    std::printf("silent run at %.3f s: %.1f ms; the render has %s there%s%s\n", ms(frame) / 1000, ms(length),
                expected < 0 ? "no such sound" : (std::to_string(ms(expected)).substr(0, 6) + " ms").c_str(),
                spoiled && expected >= 0 ? " (found by the sound after it)" : "", verdict.c_str());
    frame += length;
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
      if (stall.missed_cycle) {
        ++missed;
      } else {
        ++standstills;
        longest = std::max(longest, stall.ms());
      }
      std::printf("%s at %.3f s of the recording: %.0f ms\n", stall.missed_cycle ? "missed cycle" : "stall", at,
                  stall.ms());
    }
    std::printf("the machine stood still %d times (the longest %.0f ms), the server missed %d cycles; %d silent runs "
                "excused\n",
                standstills, longest, missed, excused);
  }
  std::printf("%d silent runs of 10 ms or more, %d dropouts, %d at the module's end\n", runs, dropouts, restarts);
  return dropouts == 0 ? 0 : 1;
}
