// Runs a program as a user would: answers on standard input, its output collected,
// stopped by SIGINT and, if that does not end it, by SIGKILL. Nothing here can hang:
// every run has a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;

// Where the child's standard input and output go. A terminal is a pseudo-terminal in
// raw mode (no echo, no newline translation), on both standard input and output, as
// when a user types; standard error stays a pipe. A controlling terminal is the same
// made the controlling terminal of a new session that the child leads, so that its
// hangup sends SIGHUP.
enum class Wiring { pipes, terminal, controlling_terminal };

struct Launch {
  std::string program;
  std::vector<std::string> arguments;    // after argv[0], which is `program`
  std::string directory;                 // empty: the harness's own
  std::vector<std::string> environment;  // NAME=VALUE, added to or replacing the harness's
  std::string input;                     // written to standard input (typed on a terminal)
  bool close_input = true;               // pipes only: end of input after `input`
  std::string input_path;                // pipes only: standard input opened from this file
                                         // instead of `input` (a directory gives read errors)
  std::string output_path;               // pipes only: standard output opened (for
                                         // writing) on this file instead of a pipe
  std::vector<int> closed_descriptors;   // closed in the child before it starts
  Wiring wiring = Wiring::pipes;
};

// Receives standard output as it arrives, instead of Outcome::out; for runs too long
// to keep.
using OutputSink = std::function<void(std::string_view)>;

struct Stop {
  // Stop once this many bytes of standard output have arrived; 0: only at the deadline
  // or when the child closes its output.
  std::size_t output_bytes = 0;
  milliseconds deadline{10000};  // from the start, for the whole reading phase
  bool interrupt = true;         // SIGINT at the stop; false: straight to SIGKILL
  milliseconds grace{3000};      // after SIGINT, before SIGKILL
  // Once output_bytes have arrived, close our end of standard output (the pipe's read
  // end, or the terminal's master side) and wait until the deadline for the child to
  // end by itself before the SIGINT.
  bool hang_up = false;
  // Once output_bytes have arrived, and before the SIGINT, wait (until the deadline) for
  // this file to hold sound, leaving standard output unread so that the frames stay where
  // they are: a thread of the child's own (SDL's sound output) has then written the music,
  // so the music's start, which runs beside the first frames, is over.
  std::string wait_for_sound;
};

struct Outcome {
  std::string out;  // everything read from standard output, also past output_bytes
  std::string err;
  bool exited = false;  // normal exit, with exit_code
  int exit_code = -1;
  int signal = 0;                 // the signal that ended the child, 0 if it exited
  bool reached_deadline = false;  // output_bytes (or the end of output) was not reached in time
  bool interrupted = false;       // the harness sent SIGINT
  bool killed = false;            // the harness had to send SIGKILL
  std::size_t out_size = 0;       // bytes of standard output, whether kept or given to a sink
  bool hung_up = false;           // the harness closed its end of standard output
  milliseconds cpu{0};            // the child's user and system time
  long write_calls = -1;          // write(2) calls of the child's main thread (not of
                                  // threads a library starts) from /proc, when it was
                                  // still running at the stop; else -1
};

// Starts `launch.program` in a process group of its own with SIGINT and SIGPIPE at their
// default actions and an empty signal mask, feeds it, reads until `stop`, then ends
// the group and reaps the child. Failures of the harness itself throw std::runtime_error.
Outcome run(const Launch& launch, const Stop& stop, const OutputSink& sink = {});

// Describes an outcome for failure messages: how it ended, sizes, stderr.
std::string describe(const Outcome& outcome);

// The path of `name` in PATH, or empty.
std::string find_in_path(const std::string& name);

// An empty file made from mkstemp's pattern ("/tmp/name_XXXXXX"), for a tool to write
// its log into; removed when this goes out of scope. Failing to make it throws
// std::runtime_error.
class TempFile {
 public:
  explicit TempFile(const std::string& pattern);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A private directory to run intro in, with its vantro.xm copied from `module` (none if
// empty), and an environment in which no sound server or card is reachable and SDL
// writes the sound into the file sound_path(). Removed when this goes out of scope.
class MusicPlace {
 public:
  explicit MusicPlace(const std::string& module);
  ~MusicPlace();
  MusicPlace(const MusicPlace&) = delete;
  MusicPlace& operator=(const MusicPlace&) = delete;

  const std::string& directory() const { return directory_; }
  std::string sound_path() const { return directory_ + "/sound.raw"; }
  std::vector<std::string> environment() const;
  // Standard error without the two lines SDL's disk writer announces itself with:
  // what the program itself (or a sanitizer) wrote there.
  std::string own_errors(const std::string& err) const;

 private:
  std::string directory_;
};

// Environment that freezes time() at 2026-01-01 00:00:00 UTC (1767225600) through
// libfaketime, or empty when the library is missing. The monotonic clock stays real.
std::vector<std::string> frozen_time_environment();
inline constexpr unsigned frozen_seed = 1767225600;

}  // namespace e2e
