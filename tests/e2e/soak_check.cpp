// Long runs of both programs, meant for the sanitizer build, which reports any fault it
// sees on standard error. "sizes": frames with no pause at sizes from 1 x 1 to 33000 x 8,
// each frame checked for film output's shape. "music": intro playing its module for
// 60 s through SDL's disk writer, whose file must then hold about 60 s of sound.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "tests/support/dialogue_texts.h"

namespace {

using namespace dialogue_texts;

struct Program {
  const char* name;
  std::string path;
};

const std::vector<Program> programs = {{"intro_silent", INTRO_SILENT_PATH},
                                       {"intro", INTRO_PATH}};

struct SizeCase {
  std::size_t width, height;
  long frames;
};

// Checks a stream of frames of one size as it arrives: after the dialogue's text, a
// newline at every offset in a frame that is a multiple of the width, a printable
// character everywhere else.
class FrameShape {
 public:
  FrameShape(std::size_t dialogue, std::size_t width, std::size_t height)
      : dialogue_(dialogue), width_(width), size_(width * height) {}

  void take(std::string_view chunk) {
    if (text_.size() < dialogue_) {
      const std::size_t n = std::min(chunk.size(), dialogue_ - text_.size());
      text_.append(chunk.substr(0, n));
      chunk.remove_prefix(n);
    }
    for (const char c : chunk) {
      const std::size_t offset = bytes_ % size_;
      const bool newline_here = offset % width_ == 0;
      const bool newline = c == '\n';
      if (newline) ++newlines_;
      if (fault_.empty() && (newline_here ? !newline : (c < 32 || c > 126))) {
        fault_ = "frame " + std::to_string(bytes_ / size_) + ", offset " + std::to_string(offset) +
                 ": byte " + std::to_string(static_cast<unsigned char>(c)) +
                 (newline_here ? ", a newline expected" : "");
      }
      ++bytes_;
    }
  }

  const std::string& text() const { return text_; }
  const std::string& fault() const { return fault_; }
  std::size_t bytes() const { return bytes_; }
  std::size_t newlines() const { return newlines_; }
  long frames() const { return static_cast<long>(bytes_ / size_); }

 private:
  std::size_t dialogue_, width_, size_;
  std::string text_;
  std::string fault_;
  std::size_t bytes_ = 0;
  std::size_t newlines_ = 0;
};

int soak_sizes() {
  const std::vector<SizeCase> cases = {{1, 1, 20000},   {1, 4, 20000},   {4, 1, 20000},
                                       {40, 24, 20000}, {80, 25, 20000}, {80, 50, 20000},
                                       {200, 60, 20000}, {33000, 8, 300}};
  const std::string tail = width_prompt + height_prompt + rate_menu + rate_prompt;
  const std::size_t dialogue = (banner + screen_menu + tail).size();
  int passed = 0;
  int failed = 0;
  for (const Program& program : programs) {
    for (const SizeCase& c : cases) {
      const e2e::MusicPlace place(INTRO_MODULE);
      e2e::Launch launch;
      launch.program = program.path;
      launch.directory = place.directory();
      launch.environment = place.environment();
      launch.input = "5\n" + std::to_string(c.width) + "\n" + std::to_string(c.height) +
                     "\n5\n2000000\n";
      e2e::Stop stop;
      stop.output_bytes = dialogue + static_cast<std::size_t>(c.frames) * c.width * c.height;
      stop.deadline = e2e::milliseconds{300000};
      FrameShape shape(dialogue, c.width, c.height);
      const auto started = std::chrono::steady_clock::now();
      const e2e::Outcome outcome =
          e2e::run(launch, stop, [&](std::string_view chunk) { shape.take(chunk); });
      const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;

      std::string fault = shape.fault();
      if (!shape.text().ends_with(tail)) fault = "the dialogue's text differs";
      if (fault.empty() && shape.frames() < c.frames) {
        fault = "only " + std::to_string(shape.frames()) + " frames";
      }
      // Whole frames and the start of the one the interrupt cut short.
      const std::size_t whole_lines = static_cast<std::size_t>(shape.frames()) * c.height;
      const std::size_t rest = shape.bytes() % (c.width * c.height);
      if (fault.empty() && shape.newlines() != whole_lines + (rest + c.width - 1) / c.width) {
        fault = std::to_string(shape.newlines()) + " newlines in " +
                std::to_string(shape.frames()) + " frames and " + std::to_string(rest) + " bytes";
      }
      if (fault.empty() && (outcome.signal != SIGINT || outcome.killed)) {
        fault = "not ended by SIGINT";
      }
      if (fault.empty() && !place.own_errors(outcome.err).empty()) fault = "reports on stderr";
      const std::string name = std::string(program.name) + " " + std::to_string(c.width) + " x " +
                               std::to_string(c.height);
      if (fault.empty()) {
        ++passed;
        std::printf("ok: %s: %ld frames, %zu bytes, %zu newlines in %.1f s\n", name.c_str(),
                    shape.frames(), shape.bytes(), shape.newlines(), seconds.count());
      } else {
        ++failed;
        std::printf("FAILED: %s: %s (%s)\n", name.c_str(), fault.c_str(),
                    e2e::describe(outcome).c_str());
      }
      std::fflush(stdout);
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

// Seconds and RMS (0..1) of raw signed 16-bit stereo at 44100 Hz, libmikmod's default.
struct Sound {
  double seconds = 0;
  double rms = 0;
};

Sound sound_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(in), {}};
  const std::size_t samples = data.size() / 2;
  double sum = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    int16_t sample = 0;
    std::memcpy(&sample, data.data() + 2 * i, 2);
    sum += static_cast<double>(sample) * sample;
  }
  Sound sound;
  sound.seconds = static_cast<double>(samples) / 2 / 44100;
  if (samples > 0) sound.rms = std::sqrt(sum / static_cast<double>(samples)) / 32768;
  return sound;
}

int soak_music() {
  constexpr double run_seconds = 60;
  const e2e::MusicPlace place(INTRO_MODULE);
  e2e::Launch launch;
  launch.program = INTRO_PATH;
  launch.directory = place.directory();
  launch.environment = place.environment();
  launch.input = "1\n3\n";  // 80 x 25 at 25 frames per second
  e2e::Stop stop;
  stop.deadline = e2e::milliseconds{static_cast<long>(run_seconds * 1000)};
  std::size_t frames_bytes = 0;
  const e2e::Outcome outcome =
      e2e::run(launch, stop, [&](std::string_view chunk) { frames_bytes += chunk.size(); });
  const Sound sound = sound_of(place.sound_path());
  const long frames = static_cast<long>(frames_bytes / 2000);
  std::printf("intro, 60 s at 25 fps: %s; about %ld frames; %.1f s of sound, RMS %.3f\n",
              e2e::describe(outcome).c_str(), frames, sound.seconds, sound.rms);
  int failed = 0;
  const auto check = [&](bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failed;
  };
  check(outcome.signal == SIGINT && !outcome.killed, "ended by SIGINT");
  check(place.own_errors(outcome.err).empty(), "nothing reported on stderr");
  // 25 frames per second, less the start-up; far fewer means the music holds them up.
  check(frames > 1000, "the frames kept coming");
  check(sound.rms > 0.01, "the sound file holds music, not silence");
  // SDL writes the sound as it would play it, never more than the run; its thread
  // does not catch up on the time a busy machine keeps it waiting (54 s seen under two
  // processor hogs), so the floor is half the run.
  check(sound.seconds > run_seconds / 2 && sound.seconds < run_seconds + 3,
        "sound written for most of the minute");
  std::printf("%d passed, %d failed\n", failed == 0 ? 1 : 0, failed == 0 ? 0 : 1);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "sizes") return soak_sizes();
  if (what == "music") return soak_music();
  std::puts("usage: soak_check sizes|music");
  return 2;
}
