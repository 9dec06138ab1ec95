#include "music/playback.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "music/output.h"

MODULE* current_module = nullptr;

namespace {

constexpr char module_path[] = "vantro.xm";
constexpr int module_voices = 4;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The mixed sound may run this far ahead of the wall clock: more than any output queues
// (PulseAudio's stream 145 ms and its sink's share), so that a working output paces the
// loop by making it wait, and one that takes no data, or whose writes fail while its
// driver goes on mixing, is paced by the clock.
constexpr milliseconds max_lead{500};

// An update that moves the song clock by nothing (SDL's driver mixes on its own thread)
// is followed by a sleep this long: how soon the end of the module is noticed there.
constexpr milliseconds poll_interval{10};

// The song clock, in milliseconds. SDL's driver advances it on a thread of its own.
int64_t song_ms(const MODULE* module) {
  MikMod_Lock();
  const ULONG units = module->sngtime;  // 1/1024 second each
  MikMod_Unlock();
  return static_cast<int64_t>(units) * 1000 / 1024;
}

MODULE* load_module() { return Player_Load(module_path, module_voices, 0); }

// The channels of the module whose load set the library's voices (load_module): a module
// loaded later with no voices asked for plays on them only if it has as many channels.
int voiced_channels = 0;

// The module's ticks since it ended, counted by watch_ticks in the mixer: the tick that
// ends it is the first. Installed only where this process's thread does the mixing.
MikMod_player_t library_tick = nullptr;
int ticks_since_end = 0;

void watch_ticks() {
  library_tick();
  if (current_module != nullptr && current_module->sngpos >= current_module->numpos) ++ticks_since_end;
}

void start_current() {
  voiced_channels = current_module->numchn;
  output_call([] { Player_Start(current_module); });
}

// Stops the current module and releases it.
void stop_current() {
  output_call(Player_Stop);
  Player_Free(current_module);
  current_module = nullptr;
}

// The ended module is stopped before its file is loaded again: the load, which may wait
// on the file, then happens with the output stopped, outside SDL's device lock (SDL's
// thread takes it at every block it plays, paused or not). Stopping the output drops
// what it still queues, which SDL's own small buffer does not hold for long.
void restart_stopped() {
  ticks_since_end = 0;
  stop_current();
  current_module = load_module();
  if (current_module != nullptr) start_current();
}

// Restarts the ended module with the output left running, on the outputs that this
// process feeds, so that the module's beginning follows its end in the same stream as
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
    stop_current();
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

}  // namespace

bool music_load() {
  current_module = load_module();
  return current_module != nullptr;
}

// SDL's driver mixes on its own thread, under its device lock and the library's: there
// the ended module is stopped before the reload (restart_stopped); every other output
// is fed by MikMod_Update here and restarts running.
void music_play() {
  start_current();
  const bool fed_here = md_driver != &drv_sdl;
  if (fed_here) library_tick = MikMod_RegisterPlayer(watch_ticks);
  Clock::time_point mixed_until = Clock::now();
  for (;;) {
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

void music_stop() {
  if (current_module != nullptr) stop_current();
  output_close_sdl();
  MikMod_Exit();
}
