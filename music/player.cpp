#include "music/player.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "intro/loop.h"

MODULE* current_module = nullptr;

// Who calls libmikmod: music_start, on the program's thread, before any frame; from the
// first frame_wait on, only the sound thread (sound_loop), which feeds, notices the end
// and restarts; music_stop, on the program's thread, once the sound thread has ended.
// The calls take the library's own lock; the player takes it (MikMod_Lock) only to read
// the song clock, which SDL's driver advances on a thread of its own, and calls nothing
// that locks while holding it. Calls that stop or start the output go through
// output_call, which takes SDL's device lock before the library's when SDL plays.
// current_module belongs to the sound thread while it runs.

namespace {

constexpr char module_path[] = "vantro.xm";
constexpr int module_voices = 4;
constexpr int32_t slice_us = 100000;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An update that lasts this long has waited for the output to take data: mixing a block
// and handing it over takes a fraction of a millisecond.
constexpr milliseconds update_waited{4};

// The mixed sound may run this far ahead of the wall clock: more than any output queues
// (PulseAudio's stream 145 ms and its sink's share), so that a working output paces the
// sound thread by making it wait, and one that takes no data, or whose writes fail while
// its driver goes on mixing, is paced by the clock.
constexpr milliseconds max_lead{500};

// An update that moves the song clock by nothing (SDL's driver mixes on its own thread)
// is followed by a sleep this long: how soon the end of the module is noticed there.
constexpr milliseconds poll_interval{10};

// How long the restart waits after the updates that follow the module's end, for what is
// left of it at the output (an update brings 23 ms). Measured: restarting at once cut
// 12 to 14 ms of the module's end on PulseAudio and PipeWire, waiting 12 ms still cut
// 13 ms on PulseAudio, which drops what its sink has taken ahead as well; 20 ms cuts
// nothing on either and adds 6 to 8 ms of silence on PulseAudio.
constexpr milliseconds tail_wait{20};

std::thread sound_thread;
std::atomic<bool> stop_requested{false};
bool feeding = false;  // the program's thread has started the sound thread, or tried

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

// The ended module is stopped before its file is loaded again: the load, which may wait
// on the file, then happens with the output stopped, outside SDL's device lock (SDL's
// thread takes it at every block it plays, paused or not).
void restart() {
  output_call(Player_Stop);
  Player_Free(current_module);
  current_module = load_module();
  output_call([] { Player_Start(current_module); });
}

// Feeds the output until the module ends, then restarts it, for as long as it loads.
//
// Stopping the module drops what the output still queues, so the restart waits until
// the module's end has been taken by the output: after the end it goes on updating (the
// mixer, with no notes left, hands over silence), as many updates as the output took
// without waiting when the module started. The output holds those and part of one more,
// so when the last of them has been taken, less than one update's sound of the module is
// left; the restart waits for that to play (tail_wait). An output that never made an
// update wait (SDL's, which mixes on its own thread; one whose writes failed) queues
// nothing of ours, and the module restarts at once.
void sound_loop() {
  int capacity = 0;       // updates the output took without waiting, at a start
  int started = 0;        // updates since the module started, while none has waited
  bool measuring = true;  // no update has waited since the module started
  int after_end = 0;      // updates since the module ended
  Clock::time_point mixed_until = Clock::now();
  Clock::time_point last_update = mixed_until;
  while (!stop_requested.load(std::memory_order_relaxed)) {
    const bool active = Player_Active();
    if (!active && after_end >= capacity) {
      if (capacity > 0) std::this_thread::sleep_until(last_update + tail_wait);
      restart();
      if (current_module == nullptr) return;  // the file is gone: the music is over
      measuring = true;
      started = 0;
      after_end = 0;
      continue;
    }
    const int64_t song_before = song_ms(current_module);
    const Clock::time_point before = Clock::now();
    MikMod_Update();
    const Clock::time_point after = Clock::now();
    last_update = after;
    if (measuring) {
      if (after - before >= update_waited) {
        measuring = false;
        capacity = std::max(capacity, started);
      } else {
        ++started;
      }
    }
    if (!active) {
      ++after_end;  // each waits for the output, if it waits at all
      continue;
    }
    const int64_t mixed = song_ms(current_module) - song_before;
    Clock::time_point wake = after + poll_interval;
    if (mixed > 0) {
      mixed_until = std::max(mixed_until, after) + milliseconds(mixed);
      wake = mixed_until - max_lead;
    }
    if (wake > after) std::this_thread::sleep_until(wake);
  }
}

// The sound thread starts with the frames: nothing is fed while the dialogue waits. A
// process that cannot have another thread runs its frames in silence.
void start_feeding() {
  feeding = true;
  if (current_module == nullptr) return;
  try {
    sound_thread = std::thread(sound_loop);
  } catch (const std::system_error&) {
  }
}

}  // namespace

void music_start() {
  // SDL, one of the outputs the library tries, would take over SIGINT and SIGTERM while
  // it starts and turn them into events nobody reads; Ctrl-C must end the intro always.
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
  MikMod_InitThreads();
  MikMod_RegisterAllDrivers();
  MikMod_RegisterAllLoaders();
  md_mode |= DMODE_SOFT_MUSIC;
  if (MikMod_Init("") != 0) {
    std::fprintf(stderr, "Could not initialize sound\n");
    std::fprintf(stderr, "Reason: %s\n", MikMod_strerror(MikMod_errno));
    // libmikmod 3.3.11 crashes loading a module after a failed initialisation.
    return;
  }
  current_module = load_module();
  if (current_module != nullptr) {
    output_call([] { Player_Start(current_module); });
  } else {
    std::fprintf(stderr, "Could not load module, reason: %s\n", MikMod_strerror(MikMod_errno));
  }
}

void frame_wait() {
  if (!feeding) start_feeding();
  const int32_t slice = std::min(frame_period, slice_us);
  for (int32_t remaining = frame_period; remaining > 0; remaining -= slice) {
    usleep(static_cast<useconds_t>(slice));
  }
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
