#include "music/player.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "intro/loop.h"

MODULE* current_module = nullptr;

// Who calls libmikmod: music_start, on the program's thread, registers the drivers and
// loaders before any other thread exists; a probe process forked then tries the
// library's automatic choice of output and the module (probe_child); the sound thread,
// started by music_start, initialises the output the probe found, loads the module,
// starts it once the frames begin, and from then on feeds, notices the end and restarts;
// music_stop, on the program's thread, once the sound thread has ended or, at an early
// exit, while it waits for the frames. The calls take the library's own lock; the player
// takes it (MikMod_Lock) to read the song clock, which SDL's driver advances on a thread
// of its own, and to set the mixer's voices and ticks at a restart (restart_running), and
// calls nothing that locks while holding it. Its tick watch (watch_ticks) runs inside the
// mixer, on the sound thread, where that thread feeds the output. Calls that stop or
// start the output go through output_call, which takes SDL's device lock before the
// library's when SDL plays. current_module belongs to the sound thread while it runs.
// What the two threads share besides is the start's state below (SoundStart), under its
// lock.

namespace {

constexpr char module_path[] = "vantro.xm";
constexpr int module_voices = 4;
constexpr int32_t slice_us = 100000;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The mixed sound may run this far ahead of the wall clock: more than any output queues
// (PulseAudio's stream 145 ms and its sink's share), so that a working output paces the
// sound thread by making it wait, and one that takes no data, or whose writes fail while
// its driver goes on mixing, is paced by the clock.
constexpr milliseconds max_lead{500};

// An update that moves the song clock by nothing (SDL's driver mixes on its own thread)
// is followed by a sleep this long: how soon the end of the module is noticed there.
constexpr milliseconds poll_interval{10};

// How long the banner waits for the probe's answer (below), so that the start's failure
// reports stand above it; a start that takes longer goes on behind the banner.
constexpr milliseconds start_wait{500};

// At most this much of what the libraries print while this process initialises the
// output is kept, to be shown if the process dies there.
constexpr size_t chatter_kept = 65536;

std::thread sound_thread;
std::atomic<bool> stop_requested{false};

// The program's standard error, kept apart from fd 2, which points at the probe while
// this process initialises the output: the start's reports are written here.
int report_fd = 2;

// The start, shared by the program's thread and the sound thread under its lock. It is
// made once and never destroyed: a thread may still wait on it while the process exits
// (destroying a condition variable waits for its waiters).
struct SoundStart {
  std::mutex lock;
  std::condition_variable changed;  // tells the other thread of a change
  bool known = false;         // the probe has answered, or died: the reports are known
  bool done = false;          // the sound thread has initialised and loaded, or failed to
  bool library_up = false;    // MikMod_Init succeeded in this process
  bool frames_begun = false;  // the frames have begun: the module may play
  std::string report;         // the start's failure lines, until they are printed
};
SoundStart& start = *new SoundStart;

// The song clock, in milliseconds.
int64_t song_ms(const MODULE* module) {
  MikMod_Lock();
  const ULONG units = module->sngtime;  // 1/1024 second each
  MikMod_Unlock();
  return static_cast<int64_t>(units) * 1000 / 1024;
}

using SdlFunction = void (*)();

// A function of the SDL that libmikmod runs its SDL driver on, by name: intro does not
// link SDL, so it builds without SDL's headers and calls the very SDL of the driver.
SdlFunction sdl_function(const char* name) {
  void* address = dlsym(RTLD_DEFAULT, name);
  SdlFunction function = nullptr;
  static_assert(sizeof address == sizeof function);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

// Makes a call that may stop or start the output (Player_Start, Player_Stop; Player_Load
// and Player_Free while the output plays) and returns its result. Stopping or starting
// SDL's output takes the library's lock, then SDL's device lock; SDL's audio thread holds
// its device lock while the driver's callback takes the library's lock, so the two could
// wait on each other for ever. With SDL's driver the device lock is taken first (the
// driver opens SDL's first device, which SDL_LockAudio locks; SDL's locks are recursive,
// so the driver takes it again inside): both threads take the two locks in one order.
// The library's other outputs are fed inside MikMod_Update on the sound thread, and no
// thread of theirs ever takes the library's lock.
template <typename Call>
auto output_call(Call call) {
  if (md_driver != &drv_sdl) return call();
  static const SdlFunction lock = sdl_function("SDL_LockAudio");
  static const SdlFunction unlock = sdl_function("SDL_UnlockAudio");
  if (lock == nullptr || unlock == nullptr) return call();
  struct Held {
    SdlFunction unlock;
    ~Held() { unlock(); }
  };
  lock();
  const Held held{unlock};
  return call();
}

MODULE* load_module() { return Player_Load(module_path, module_voices, 0); }

// The channels of the module whose load set the library's voices (load_module): a module
// loaded later with no voices asked for plays on them only if it has as many channels.
int voiced_channels = 0;

// The module's ticks since it ended, counted by watch_ticks in the mixer: the tick that
// ends it is the first. Only the sound thread mixes where it is installed.
MikMod_player_t library_tick = nullptr;
int ticks_since_end = 0;

void watch_ticks() {
  library_tick();
  if (current_module != nullptr && current_module->sngpos >= current_module->numpos) ++ticks_since_end;
}

// The ended module is stopped before its file is loaded again: the load, which may wait
// on the file, then happens with the output stopped, outside SDL's device lock (SDL's
// thread takes it at every block it plays, paused or not). Stopping the output drops
// what it still queues, which SDL's own small buffer does not hold for long.
void restart_stopped() {
  ticks_since_end = 0;
  output_call(Player_Stop);
  Player_Free(current_module);
  current_module = load_module();
  if (current_module != nullptr) {
    voiced_channels = current_module->numchn;
    output_call([] { Player_Start(current_module); });
  }
}

// Restarts the ended module with the output left running, on the outputs that the sound
// thread feeds, so that the module's beginning follows its end in the same stream as
// the offline render joins them: the module's clock gives it the tick that ends it, and
// the next tick is the beginning's first. Stopping the output instead drops what the
// server still queues (PulseAudio's and PipeWire's 145 ms, the module's end among it),
// and starting it again begins the sound at one of the server's steps (PipeWire's
// 11.6 ms): no wait for the queue to play out hits that within a step.
//
// A load with no voices asked for leaves the voices, and so the output, as they are
// (asking for voices while the output plays stops and starts it). Player_Start of another
// module stops the ended one's voices and keeps the output going, and VC_SetNumVoices
// clears every voice's state in the mixer, as a fresh start finds them. The mixer keeps
// its ticks going, so the beginning's first tick falls one tick after the one that
// ended the module, exact, where the last update mixed less than a tick past that end.
// Where it mixed more, the next tick has gone by in silence: the mixer starts its ticks
// again (VC_PlayStop, VC_PlayStart), and the beginning comes at the next sample, late by
// what the update mixed past it (less than an update's 1024 frames less a tick). A
// module with other channels than the voices were set for (the file was replaced)
// restarts stopped.
void restart_running() {
  MODULE* next = Player_Load(module_path, 0, 0);
  if (next == nullptr) {
    output_call(Player_Stop);
    Player_Free(current_module);
    current_module = nullptr;
    return;
  }
  if (next->numchn != voiced_channels || (next->flags & UF_NNA) != 0) {
    Player_Free(next);
    restart_stopped();
    return;
  }
  Player_Start(next);
  MikMod_Lock();
  VC_SetNumVoices();
  if (ticks_since_end > 1) {
    VC_PlayStop();
    VC_PlayStart();
  }
  ticks_since_end = 0;
  MikMod_Unlock();
  Player_Free(current_module);
  current_module = next;
}

// Feeds the output until the module ends, then restarts it, for as long as it loads.
// SDL's driver mixes on its own thread, under its device lock and the library's: there
// the ended module is stopped before the reload (restart_stopped); every other output
// is fed by MikMod_Update on this thread and restarts running.
void sound_loop() {
  const bool fed_here = md_driver != &drv_sdl;
  if (fed_here) library_tick = MikMod_RegisterPlayer(watch_ticks);
  Clock::time_point mixed_until = Clock::now();
  while (!stop_requested.load(std::memory_order_relaxed)) {
    if (!Player_Active()) {
      if (fed_here) {
        restart_running();
      } else {
        restart_stopped();
      }
      if (current_module == nullptr) return;  // the file is gone: the music is over
      continue;
    }
    const int64_t song_before = song_ms(current_module);
    MikMod_Update();
    const Clock::time_point after = Clock::now();
    const int64_t mixed = song_ms(current_module) - song_before;
    Clock::time_point wake = after + poll_interval;
    if (mixed > 0) {
      mixed_until = std::max(mixed_until, after) + milliseconds(mixed);
      wake = mixed_until - max_lead;
    }
    if (wake > after) std::this_thread::sleep_until(wake);
  }
}

// The library's automatic choice of output is tried in a child process first: libmikmod
// 3.3.11's ALSA driver, which the choice takes when no sound server and no SDL output
// can start, aborts the process when the default device cannot be opened (it closes the
// handle that failed to open). The child runs MikMod_Init("") and loads the module with
// its standard streams on /dev/null, so the libraries' messages about the outputs they
// try stay off the terminal, and answers with the driver it took (md_device, its
// ordinal) or the library's error, and whether the module loaded; then it releases the
// output and closes the answer. This process then initialises that driver alone: with
// md_device set and no parameters, MikMod_Init runs the same driver's presence check and
// start as the automatic choice ran last, and skips the drivers before it, whose checks
// found nothing. A choice that failed in the child is not tried again here. The answer
// tells the banner what to report, so the banner waits for the probe alone.
struct ProbeAnswer {
  int32_t device;      // the driver the choice took, its start succeeded; 0: failed
  int32_t init_error;  // MikMod_errno where it failed
  int32_t loaded;      // the module loaded
  int32_t load_error;  // MikMod_errno where it did not
};

// The probe process and this process's ends of its pipes: its answer, what the
// libraries print while this process initialises the output (fd 2 goes there
// meanwhile), and one byte that says the initialisation has returned. The child keeps
// what it reads and shows it on the program's standard error only if this process
// dies before that byte: a crash there stays visible, the chatter of a start that
// returned does not.
struct Probe {
  pid_t pid = -1;
  int answer = -1;
  int chatter = -1;
  int returned = -1;
  int error = 0;  // errno, where the probe could not be started
};

void write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

ssize_t read_retrying(int fd, void* bytes, size_t size) {
  ssize_t got = 0;
  do {
    got = read(fd, bytes, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The probe child, once it has released the output: reads the chatter until this
// process closes it, then drops it if the initialisation returned, and shows it
// otherwise.
[[noreturn]] void probe_keep_chatter(int chatter, int returned, int terminal) {
  std::string kept;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read_retrying(chatter, buffer, sizeof buffer);
    if (got <= 0) break;
    const size_t room = chatter_kept - std::min(chatter_kept, kept.size());
    kept.append(buffer, std::min(static_cast<size_t>(got), room));
  }
  char byte = 0;
  if (read_retrying(returned, &byte, 1) != 1) write_all(terminal, kept.data(), kept.size());
  _exit(0);
}

[[noreturn]] void probe_child(pid_t parent, int answer, int chatter, int returned) {
  // The child ends with the intro, however the intro ends; it may have died already.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  // A crash of the library here is expected on some machines: no core file for it.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  const int terminal = fcntl(2, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) _exit(1);
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  ProbeAnswer found{0, 0, 0, 0};
  if (MikMod_Init("") == 0) {
    found.device = md_device;
    MODULE* module = load_module();
    found.loaded = module != nullptr ? 1 : 0;
    found.load_error = module != nullptr ? 0 : MikMod_errno;
    write_all(answer, reinterpret_cast<const char*>(&found), sizeof found);
    if (module != nullptr) Player_Free(module);
    MikMod_Exit();
  } else {
    found.init_error = MikMod_errno;
    write_all(answer, reinterpret_cast<const char*>(&found), sizeof found);
  }
  // The output is free: the end of the answer says so.
  close(answer);
  // From here on it ends when this process closes the chatter, or dies.
  prctl(PR_SET_PDEATHSIG, 0);
  probe_keep_chatter(chatter, returned, terminal);
}

// Forks the probe; only before the process has another thread.
Probe probe_start() {
  int answer[2] = {-1, -1};
  int chatter[2] = {-1, -1};
  int returned[2] = {-1, -1};
  Probe probe;
  if (pipe2(answer, O_CLOEXEC) == 0 && pipe2(chatter, O_CLOEXEC) == 0 &&
      pipe2(returned, O_CLOEXEC) == 0) {
    const pid_t parent = getpid();
    probe.pid = fork();
    if (probe.pid == 0) {
      close(answer[0]);
      close(chatter[1]);
      close(returned[1]);
      probe_child(parent, answer[1], chatter[0], returned[0]);
    }
  }
  if (probe.pid < 0) probe.error = errno;
  for (const int fd : {answer[1], chatter[0], returned[0]}) {
    if (fd >= 0) close(fd);
  }
  if (probe.pid > 0) {
    probe.answer = answer[0];
    probe.chatter = chatter[1];
    probe.returned = returned[1];
  } else {
    for (const int fd : {answer[0], chatter[1], returned[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  return probe;
}

// Ends this process's side of the probe: the child drops its chatter, or shows it if
// the initialisation has not returned, and exits.
void probe_end(Probe& probe, bool returned) {
  if (returned) write_all(probe.returned, "1", 1);
  for (int* fd : {&probe.answer, &probe.chatter, &probe.returned}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (probe.pid > 0) {
    while (waitpid(probe.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  probe.pid = -1;
}

// The probe's answer, or the reason line's text for why there is none.
bool probe_answer(Probe& probe, ProbeAnswer& found, std::string& reason) {
  if (probe.pid < 0) {
    reason = std::string("Could not start the sound probe: ") + std::strerror(probe.error);
    return false;
  }
  if (read_retrying(probe.answer, &found, sizeof found) == sizeof found) return true;
  int status = 0;
  while (waitpid(probe.pid, &status, 0) < 0 && errno == EINTR) {
  }
  probe.pid = -1;
  if (WIFSIGNALED(status)) {
    reason = std::string("The sound library crashed while starting its output (") +
             strsignal(WTERMSIG(status)) + ")";
  } else {
    reason = "The sound library ended while starting its output";
  }
  return false;
}

// Waits until the probe has released the output: the end of its answer.
void probe_wait_release(const Probe& probe) {
  char byte = 0;
  while (read_retrying(probe.answer, &byte, 1) > 0) {
  }
}

// MikMod_Init of the driver the probe found, the libraries' output meanwhile to the
// probe. SDL, one of the outputs, would take over SIGINT and SIGTERM while it starts
// and turn them into events nobody reads; Ctrl-C must end the intro always.
bool output_init(const Probe& probe, int device) {
  struct sigaction interrupt {};
  struct sigaction terminate {};
  sigaction(SIGINT, nullptr, &interrupt);
  sigaction(SIGTERM, nullptr, &terminate);
  const bool redirect = report_fd != 2;
  if (redirect) dup2(probe.chatter, 2);
  md_device = static_cast<UWORD>(device);
  const bool up = MikMod_Init(nullptr) == 0;
  if (redirect) dup2(report_fd, 2);
  sigaction(SIGINT, &interrupt, nullptr);
  sigaction(SIGTERM, &terminate, nullptr);
  return up;
}

std::string init_failed(const std::string& reason) {
  return "Could not initialize sound\nReason: " + reason + "\n";
}

std::string load_failed(int error) {
  return std::string("Could not load module, reason: ") + MikMod_strerror(error) + "\n";
}

// Adds failure lines to the start's report and tells the program's thread.
void report_add(const std::string& lines, bool& state) {
  std::lock_guard<std::mutex> lock(start.lock);
  start.report += lines;
  state = true;
  start.changed.notify_all();
}

// The sound thread: the probe's answer, which decides the reports; this process's own
// output and module, as the probe found them (a failure here, which the probe did not
// see, is reported late); then, once the frames have begun, the module plays. Its
// writes to a probe that has gone fail instead of ending the process.
void sound_main(Probe probe) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  ProbeAnswer found{};
  std::string reason;
  const bool answered = probe_answer(probe, found, reason);
  if (!answered) {
    report_add(init_failed(reason), start.known);
  } else if (found.device == 0) {
    report_add(init_failed(MikMod_strerror(found.init_error)), start.known);
  } else {
    report_add(found.loaded != 0 ? std::string() : load_failed(found.load_error), start.known);
  }
  std::string late;
  if (answered && found.device > 0) {
    probe_wait_release(probe);
    if (output_init(probe, found.device)) {
      {
        std::lock_guard<std::mutex> lock(start.lock);
        start.library_up = true;
      }
      // libmikmod 3.3.11 crashes loading a module after a failed initialisation, so the
      // load comes only after a successful one.
      if (found.loaded != 0) {
        current_module = load_module();
        if (current_module == nullptr) late = load_failed(MikMod_errno);
      }
    } else {
      late = init_failed(MikMod_strerror(MikMod_errno));
    }
  }
  probe_end(probe, true);
  report_add(late, start.done);
  // It waits for the frames with a module or without: an early exit leaves it waiting
  // (music_before_exit).
  std::unique_lock<std::mutex> lock(start.lock);
  start.changed.wait(lock, [] { return start.frames_begun; });
  lock.unlock();
  if (current_module == nullptr) return;
  voiced_channels = current_module->numchn;
  output_call([] { Player_Start(current_module); });
  sound_loop();
}

// Prints the start's failure lines known so far; under start.lock.
void report_print() {
  write_all(report_fd, start.report.data(), start.report.size());
  start.report.clear();
}

}  // namespace

void music_start() {
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
  const int kept = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (kept >= 0) report_fd = kept;
  MikMod_InitThreads();
  MikMod_RegisterAllDrivers();
  MikMod_RegisterAllLoaders();
  md_mode |= DMODE_SOFT_MUSIC;
  Probe probe = probe_start();
  try {
    sound_thread = std::thread(sound_main, probe);
  } catch (const std::system_error&) {
    // A process that cannot have another thread runs its frames in silence.
    if (probe.pid > 0) kill(probe.pid, SIGKILL);
    probe_end(probe, false);
    std::lock_guard<std::mutex> lock(start.lock);
    start.known = true;
    start.done = true;
    return;
  }
  std::unique_lock<std::mutex> lock(start.lock);
  start.changed.wait_for(lock, start_wait, [] { return start.known; });
  report_print();
}

void music_frames_begin() {
  std::lock_guard<std::mutex> lock(start.lock);
  report_print();
  start.frames_begun = true;
  start.changed.notify_all();
}

void frame_wait() {
  const int32_t slice = std::min(frame_period, slice_us);
  for (int32_t remaining = frame_period; remaining > 0; remaining -= slice) {
    usleep(static_cast<useconds_t>(slice));
  }
}

void music_before_exit() {
  std::unique_lock<std::mutex> lock(start.lock);
  start.changed.wait_for(lock, start_wait, [] { return start.done; });
  // The sound thread stays where it waits, on its start or for the frames, until the
  // exit ends it: a thread that ended would leave behind what the libraries keep for
  // each thread (SDL its error text), which a leak checker at the exit reports.
  if (sound_thread.joinable()) sound_thread.detach();
  if (!start.done) {
    // The start still waits on its output or its file; the exit ends it. The exit's
    // message goes to the program's standard error, wherever fd 2 points meanwhile.
    if (report_fd != 2) dup2(report_fd, 2);
    return;
  }
  const bool up = start.library_up;
  lock.unlock();
  // The module has not started, and the sound thread calls the library no more.
  if (up) music_stop();
}

void music_stop() {
  if (sound_thread.joinable()) {
    stop_requested = true;
    sound_thread.join();
  }
  if (current_module != nullptr) {
    output_call(Player_Stop);
    Player_Free(current_module);
  }
  // The library's exit locks and closes SDL's device inside the library's lock, the
  // reverse order of SDL's thread. With the output stopped that thread no longer calls
  // in, so the two could not wait on each other; closing SDL's device first (SDL waits
  // for its thread there, outside the library's lock) leaves no reversed order at all,
  // and the library's exit finds no device to lock or close.
  if (md_driver == &drv_sdl) {
    static const SdlFunction close_device = sdl_function("SDL_CloseAudio");
    if (close_device != nullptr) close_device();
  }
  MikMod_Exit();
}
