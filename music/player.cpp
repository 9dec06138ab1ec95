#include "music/player.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "intro/loop.h"
#include "music/messages.h"
#include "music/sound_process.h"

namespace {

constexpr int32_t slice_us = 100000;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the banner waits for the start's report, so that its failure lines stand
// above it; a start that takes longer goes on behind the banner.
constexpr milliseconds start_wait{500};

// How long an ended sound process may take to become waitable after its pipe closed
// (the kernel closes its files first), and how long an early exit waits for its end.
constexpr milliseconds reap_wait{200};
constexpr milliseconds stop_wait{500};

// A start that is still running when the frames begin, this long after music_start
// (while someone answered the dialogue), is taken for one that never ends: a driver
// waiting on a lock that a dead program left held, or on a server that does not answer.
// It is given up and reported, rather than leaving the music silent without a word.
constexpr std::chrono::seconds give_up_after{3};
constexpr char given_up_reason[] = "The sound library did not start its output within 3 s";
Clock::time_point started_at;

SoundProcess sound;
std::string report;          // failure lines read and not printed yet
bool start_known = false;    // the start's report is whole: start_done came
bool sound_ended = false;    // the sound process has ended (or never began)

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
}

// Why the sound process has ended, from its status: it is waitable a moment after its
// pipe closed. An end that cannot be read is told as an end.
std::string end_reason() {
  int status = 0;
  pid_t waited = 0;
  const Clock::time_point deadline = Clock::now() + reap_wait;
  do {
    waited = waitpid(sound.pid, &status, WNOHANG);
    if (waited == 0) usleep(1000);
  } while ((waited == 0 || (waited < 0 && errno == EINTR)) && Clock::now() < deadline);
  const bool crashed = waited == sound.pid && WIFSIGNALED(status);
  const std::string signal_name = crashed ? std::string(" (") + strsignal(WTERMSIG(status)) + ")" : "";
  if (!start_known) {
    return crashed ? "The sound library crashed while starting its output" + signal_name
                   : "The sound library ended while starting its output";
  }
  return crashed ? "The sound library crashed before the music began" + signal_name
                 : "The sound library ended before the music began";
}

// Reads what the sound process has said: its start's report, waiting for it at most
// timeout, and its end if that has come.
void reports_read(milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!sound_ended) {
    pollfd ready{sound.reports, POLLIN, 0};
    const int found = poll(&ready, 1, start_known ? 0 : remaining_ms(deadline));
    if (found < 0 && errno == EINTR) continue;
    if (found <= 0) return;
    char bytes[512];
    const long got = message_read(sound.reports, bytes, sizeof bytes);
    if (got <= 0) {
      report += message_init_failed(end_reason());
      sound_ended = true;
      return;
    }
    for (const char byte : std::string_view(bytes, static_cast<size_t>(got))) {
      if (start_known) continue;
      if (byte == start_done) {
        start_known = true;
      } else {
        report += byte;
      }
    }
  }
}

// Ends the sound process, whatever it is doing, and reaps it.
void sound_end() {
  kill(sound.pid, SIGKILL);
  while (waitpid(sound.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void report_print() {
  message_write(2, report);
  report.clear();
}

}  // namespace

void music_start() {
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
  // Whoever started intro may have left SIGCHLD ignored, which makes the kernel discard
  // the sound process's status: how it ended would be lost.
  signal(SIGCHLD, SIG_DFL);
  started_at = Clock::now();
  sound = sound_process_start();
  if (sound.pid < 0) {
    report = message_init_failed(std::string("Could not start the sound process: ") + std::strerror(sound.error));
    sound_ended = true;
  } else {
    reports_read(start_wait);
  }
  report_print();
}

void music_frames_begin() {
  if (sound.pid < 0) return;
  reports_read(milliseconds(0));
  if (!start_known && !sound_ended && Clock::now() - started_at >= give_up_after) {
    sound_end();
    report += message_init_failed(given_up_reason);
    sound_ended = true;
  }
  report_print();
  if (!sound_ended) message_write(sound.commands, std::string_view(&frames_begun, 1));
}

void frame_wait() {
  const int32_t slice = std::min(frame_period, slice_us);
  for (int32_t remaining = frame_period; remaining > 0; remaining -= slice) {
    usleep(static_cast<useconds_t>(slice));
  }
}

// The end of the command pipe tells the sound process to shut the library down; the
// end of its report pipe says it has.
void music_before_exit() {
  if (sound.pid < 0) return;
  close(sound.commands);
  const Clock::time_point deadline = Clock::now() + stop_wait;
  for (;;) {
    pollfd ready{sound.reports, POLLIN, 0};
    const int found = poll(&ready, 1, remaining_ms(deadline));
    if (found < 0 && errno == EINTR) continue;
    if (found <= 0) break;
    char bytes[512];
    if (message_read(sound.reports, bytes, sizeof bytes) <= 0) break;
  }
  sound_end();
}
