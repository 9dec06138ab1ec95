// Both programs when their standard streams fail them: output that cannot be written,
// a reader or a terminal that goes away, standard descriptors closed at start.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/dialogue_texts.h"

namespace {

using e2e::Launch;
using e2e::milliseconds;
using e2e::Outcome;
using e2e::Stop;
using e2e::Wiring;
using namespace dialogue_texts;

struct Program {
  std::string name;
  std::string path;
  bool music;
};

const std::array<Program, 2> programs = {Program{"intro_silent", INTRO_SILENT_PATH, false},
                                         Program{"intro", INTRO_PATH, true}};

// 80 x 25 at 50 frames per second, paced, or with no pause at all.
const std::string paced = "1\n4\n";
const std::string no_pause = "1\n5\n2000000\n";
// The dialogue's text up to the first frame, for either answer; the two banners differ
// only in their colours, so both have this length.
const std::size_t paced_text = (banner + screen_menu + rate_menu).size();
constexpr std::size_t frame_size = 80 * 25;

// A run of `program` in a place of its own; intro finds its module there (unless
// `module` is false) and writes its sound into the place.
struct Placed {
  explicit Placed(const Program& program, bool module = true) : place(module ? INTRO_MODULE : "") {
    launch.program = program.path;
    launch.directory = place.directory();
    launch.environment = place.environment();
  }
  e2e::MusicPlace place;
  Launch launch;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct UnwritableCase {
  const char* name;
  std::vector<int> closed;  // descriptors closed at start
  std::string output_path;  // standard output opened on this
  Wiring wiring;
  bool hang_up;  // the terminal's master side is closed after the first frame
};

// The program goes on at its frame rate, without spinning, until SIGINT: as many
// write(2) calls as with output to /dev/null, and no more processor time.
TEST(UnwritableOutput, GoesOnAtItsPaceUntilInterrupted) {
  const std::vector<UnwritableCase> cases = {
      {"standard output closed", {1}, "", Wiring::pipes, false},
      {"/dev/full", {}, "/dev/full", Wiring::pipes, false},
      {"terminal gone (not the controlling one)", {}, "", Wiring::terminal, true},
  };
  for (const Program& program : programs) {
    Stop stop;
    stop.deadline = milliseconds{4000};
    Placed reference(program);
    reference.launch.input = paced;
    reference.launch.output_path = "/dev/null";
    const Outcome base = e2e::run(reference.launch, stop);
    SCOPED_TRACE(program.name + ", to /dev/null: " + e2e::describe(base) +
                 ", cpu ms: " + std::to_string(base.cpu.count()) +
                 ", writes: " + std::to_string(base.write_calls));
    ASSERT_EQ(base.signal, SIGINT);
    ASSERT_GE(base.write_calls, 25);
    for (const UnwritableCase& c : cases) {
      Placed run(program);
      run.launch.input = paced;
      run.launch.closed_descriptors = c.closed;
      run.launch.output_path = c.output_path;
      run.launch.wiring = c.wiring;
      Stop faulty = stop;
      faulty.hang_up = c.hang_up;
      faulty.output_bytes = c.hang_up ? paced_text + frame_size : 0;
      const Outcome outcome = e2e::run(run.launch, faulty);
      SCOPED_TRACE(std::string(c.name) + ": " + e2e::describe(outcome) +
                   ", cpu ms: " + std::to_string(outcome.cpu.count()) +
                   ", writes: " + std::to_string(outcome.write_calls));
      std::printf("%s, %s: %ld write calls, %lld ms of processor time; to /dev/null: %ld, "
                  "%lld ms\n",
                  program.name.c_str(), c.name, outcome.write_calls,
                  static_cast<long long>(outcome.cpu.count()), base.write_calls,
                  static_cast<long long>(base.cpu.count()));
      EXPECT_EQ(outcome.hung_up, c.hang_up);
      EXPECT_TRUE(outcome.reached_deadline);
      EXPECT_TRUE(outcome.interrupted);
      EXPECT_EQ(outcome.signal, SIGINT);
      EXPECT_FALSE(outcome.killed);
      EXPECT_EQ(run.place.own_errors(outcome.err), "");
      // One write a frame, at most 200 in 4 s, and those of the dialogue; a busy machine
      // may take seconds to start a program, so the floor asks only for half a second
      // of frames after the fault.
      EXPECT_GE(outcome.write_calls, 25);
      EXPECT_LE(outcome.write_calls, 250);
      // A spin would take most of a processor for 4 s.
      EXPECT_LE(outcome.cpu, base.cpu * 2 + milliseconds{300});
    }
  }
}

struct GoneCase {
  const char* name;
  Wiring wiring;
  std::string input;
  int signal;
};

// A reader that has gone ends the program by SIGPIPE's default action, as for any
// filter; a controlling terminal that hangs up, by SIGHUP's.
TEST(OutputGone, EndsTheProgramBySignal) {
  const std::vector<GoneCase> cases = {
      {"pipe's reader gone, paced", Wiring::pipes, paced, SIGPIPE},
      {"pipe's reader gone, no pause", Wiring::pipes, no_pause, SIGPIPE},
      {"controlling terminal hangs up, paced", Wiring::controlling_terminal, paced, SIGHUP},
      {"controlling terminal hangs up, no pause", Wiring::controlling_terminal, no_pause,
       SIGHUP},
  };
  for (const Program& program : programs) {
    for (const GoneCase& c : cases) {
      Placed run(program);
      run.launch.input = c.input;
      run.launch.wiring = c.wiring;
      Stop stop;
      stop.output_bytes = paced_text + 2 * frame_size;
      stop.hang_up = true;
      const Outcome outcome = e2e::run(run.launch, stop);
      SCOPED_TRACE(program.name + ", " + c.name + ": " + e2e::describe(outcome));
      EXPECT_TRUE(outcome.hung_up);
      EXPECT_EQ(outcome.signal, c.signal);
      EXPECT_FALSE(outcome.interrupted);
      EXPECT_FALSE(outcome.reached_deadline);
      EXPECT_EQ(run.place.own_errors(outcome.err), "");
    }
  }
}

struct DialogueGoneCase {
  const char* name;
  Wiring wiring;
  bool exits;  // with status 1; else ended by SIGHUP
};

// A terminal that hangs up while the dialogue waits: its controlling process gets
// SIGHUP; a program that it does not control reads no more and says so.
TEST(TerminalGone, DuringTheDialogue) {
  const std::vector<DialogueGoneCase> cases = {
      {"controlling terminal", Wiring::controlling_terminal, false},
      {"not the controlling terminal", Wiring::terminal, true},
  };
  for (const Program& program : programs) {
    for (const DialogueGoneCase& c : cases) {
      Placed run(program);
      run.launch.input = "5\n";
      run.launch.wiring = c.wiring;
      Stop stop;
      stop.output_bytes = (banner + screen_menu + width_prompt).size();
      stop.hang_up = true;
      const Outcome outcome = e2e::run(run.launch, stop);
      SCOPED_TRACE(program.name + ", " + c.name + ": " + e2e::describe(outcome));
      EXPECT_TRUE(outcome.hung_up);
      EXPECT_FALSE(outcome.interrupted);
      EXPECT_FALSE(outcome.reached_deadline);
      if (c.exits) {
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exit_code, 1);
        // The read fails, or, once the kernel has hung the terminal up, finds the end.
        const std::string err = run.place.own_errors(outcome.err);
        EXPECT_TRUE(err == program.name + ": cannot read standard input: Input/output error\n" ||
                    err == program.name +
                               ": standard input ended before the dialogue was answered\n");
      } else {
        EXPECT_EQ(outcome.signal, SIGHUP);
        EXPECT_EQ(run.place.own_errors(outcome.err), "");
      }
    }
  }
}

// Standard input closed at start reads as an empty input: the dialogue ends the
// program with its one line, whatever intro's music has opened by then.
TEST(StandardInputClosed, EndsTheDialogueAsAnEmptyInput) {
  for (const Program& program : programs) {
    Placed run(program);
    run.launch.closed_descriptors = {0};
    const Outcome outcome = e2e::run(run.launch, Stop{});
    SCOPED_TRACE(program.name + ": " + e2e::describe(outcome));
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_TRUE(outcome.out.ends_with(screen_menu));
    EXPECT_EQ(outcome.out.find(screen_menu), outcome.out.size() - screen_menu.size());
    EXPECT_EQ(run.place.own_errors(outcome.err),
              program.name + ": standard input ended before the dialogue was answered\n");
  }
}

struct LeftClosedCase {
  const char* name;
  int closed;
  bool module;
  std::string stray;  // what must not reach the sound file
};

// intro's sound output opens a file after start. A standard descriptor left closed must
// not hand its number to it: the frames, or the music's reports, would land in the sound.
TEST(StandardDescriptorLeftClosed, NothingOpenedLaterTakesItsPlace) {
  const std::vector<LeftClosedCase> cases = {
      {"standard output", 1, true, "QUOX3185 Tarvel Lines."},
      {"standard error", 2, false, "Could not load module"},
  };
  for (const LeftClosedCase& c : cases) {
    Placed run(programs[1], c.module);
    run.launch.input = no_pause;
    run.launch.closed_descriptors = {c.closed};
    Stop stop;
    stop.deadline = milliseconds{1500};
    const Outcome outcome = e2e::run(run.launch, stop);
    SCOPED_TRACE(std::string(c.name) + " closed: " + e2e::describe(outcome));
    EXPECT_EQ(outcome.signal, SIGINT);
    const std::string sound = read_file(run.place.sound_path());
    EXPECT_FALSE(sound.empty()) << "SDL wrote no sound file";
    EXPECT_EQ(sound.find(c.stray), std::string::npos) << "\"" << c.stray << "\" in the sound";
  }
}

}  // namespace
