#include "music/player.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "intro/loop.h"

MODULE* current_module = nullptr;

namespace {

constexpr char module_path[] = "vantro.xm";
constexpr int module_voices = 4;
constexpr int32_t slice_us = 100000;

// The wait of a slice is cut into sleeps of at most this long with a feed after each,
// so that the output is topped up far more often than it can run dry.
constexpr int32_t feed_interval_us = 10000;

// The player keeps about this much sound queued ahead of what has been heard: well
// below what PulseAudio's stream holds (145 ms), well above a late feed.
constexpr int64_t target_lead_us = 100000;

// A fresh stream (or one flushed by Player_Stop) starts playing only once about 125 ms
// are queued, so a new module is fed this much at once.
constexpr int64_t start_fill_us = 130000;

// An update that waited for a full output leaves it full; the player then counts the
// queue as this much above its target. PulseAudio takes data in steps of 20 ms and an
// update brings 23 ms, so the feeds that follow stay clear of a full queue.
constexpr int64_t full_lead_us = target_lead_us + 50000;

// A full queue frees room at the server's next step, 20 ms on PulseAudio and 23 ms on
// PipeWire's PulseAudio service, so an update waits no longer than that for it. A
// server that stands still for a moment makes an update wait as long, and plays
// nothing meanwhile; only a second wait soon after the first tells a full queue.
constexpr int64_t full_wait_us = 40000;
constexpr int64_t second_wait_us = 100000;

// An ended module is replaced once what is queued of it would run out before the next
// feed: one sleep and a margin for the song clock, which steps a tick ahead of the mix.
constexpr int64_t restart_lead_us = feed_interval_us + 20000;

// Some drivers (PulseAudio) mix a fixed, small block per MikMod_Update; others mix on
// their own thread (SDL) or fill their device buffer at once (ALSA, OSS). No feed makes
// more calls than this, so that no driver can make a feed spin.
constexpr int max_updates_per_feed = 32;

using Clock = std::chrono::steady_clock;

// Mixing takes a small fraction of the time it mixes. A MikMod_Update that lasts longer
// than half of the sound it added, and longer than this floor (so that drivers whose
// Update mixes nothing never count), has waited for an output that would not take more.
constexpr int64_t blocked_floor_us = 2000;

// The sound queued at the output, estimated from the module's clock (what has been
// mixed) and the wall clock (what has been heard since): the level at one moment,
// carried forward. The library tells no queue level; updates that wait for the output
// tell when the queue is full, or may have run dry, and the estimate is set anew there.
struct QueueEstimate {
  bool taken = false;
  Clock::time_point wall;
  int64_t song_us = 0;
  int64_t level_us = 0;
};
QueueEstimate queue;

// When an update last waited for the output, if one did.
std::optional<Clock::time_point> last_wait;

int64_t song_time_us(const MODULE* module) {
  // SDL's driver advances the song on its own thread; read its clock under the lock.
  MikMod_Lock();
  const ULONG units = module->sngtime;  // 1/1024 second each
  MikMod_Unlock();
  return static_cast<int64_t>(units) * 1000000 / 1024;
}

int64_t microseconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

int64_t queued_us(Clock::time_point now, int64_t song_us) {
  return queue.level_us + (song_us - queue.song_us) - microseconds_between(queue.wall, now);
}

MODULE* load_module() { return Player_Load(module_path, module_voices, 0); }

void start_module(MODULE* module) {
  Player_Start(module);
  queue.taken = false;
}

// Mixes until the estimated queue holds the target lead; a module's first feed fills
// what the output needs before it starts playing.
void feed() {
  const Clock::time_point now = Clock::now();
  int64_t wanted_us = target_lead_us;
  if (!queue.taken) {
    queue = {true, now, song_time_us(current_module), 0};
    wanted_us = start_fill_us;
  }
  for (int calls = 0; calls < max_updates_per_feed && Player_Active(); ++calls) {
    const int64_t song_before_us = song_time_us(current_module);
    if (queued_us(Clock::now(), song_before_us) >= wanted_us) break;
    const Clock::time_point before = Clock::now();
    MikMod_Update();
    const Clock::time_point after = Clock::now();
    const int64_t song_after_us = song_time_us(current_module);
    const int64_t mixed_us = song_after_us - song_before_us;
    const int64_t took_us = microseconds_between(before, after);
    if (took_us > blocked_floor_us && 2 * took_us > mixed_us) {
      const bool waited_just_before =
          last_wait && microseconds_between(*last_wait, after) < second_wait_us;
      last_wait = after;
      if (waited_just_before) {
        // The output made us wait again: it is full.
        queue = {true, after, song_after_us, full_lead_us};
      } else if (took_us > full_wait_us) {
        // No full queue makes an update wait that long: the server, or the whole machine,
        // stood still, and the queue may have run dry while the time went by. The next
        // feed fills it as a new stream's; if it was not dry, an update there waits.
        queue.taken = false;
      } else {
        // A first wait is counted as a server that stood still and played nothing
        // meanwhile. Were the queue full instead, it holds more than counted, and the
        // next update waits again.
        queue.level_us += took_us;
      }
      break;
    }
    // A driver that mixes on its own thread moves no clock here.
    if (mixed_us <= 0) break;
  }
}

// The ended module is stopped before its file is loaded again. Loading while the output
// plays stops and restarts the output inside the library's lock; SDL's driver mixes on
// its own thread under that lock while SDL holds its device lock, which stopping the
// output takes as well, so the two threads could wait on each other for ever. Stopped
// first, the output is idle while the module loads, and SDL's thread does not mix.
void restart() {
  Player_Stop();
  Player_Free(current_module);
  current_module = load_module();
  start_module(current_module);
}

// The module has ended. Player_Stop drops whatever the output still holds, so the
// restart waits until that has almost played out, and the new module is fed at once.
void restart_when_played_out() {
  if (queue.taken && queued_us(Clock::now(), song_time_us(current_module)) > restart_lead_us) {
    return;
  }
  restart();
  if (current_module != nullptr) feed();
}

}  // namespace

void music_start() {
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
    start_module(current_module);
  } else {
    std::fprintf(stderr, "Could not load module, reason: %s\n", MikMod_strerror(MikMod_errno));
  }
}

void frame_wait() {
  const int32_t slice = std::min(frame_period, slice_us);
  // The slice in equal sleeps (the first ones a microsecond longer) that add up to it.
  const int32_t sleeps = slice > 0 ? (slice + feed_interval_us - 1) / feed_interval_us : 0;
  // Each sleep ends where the planned sleeps before it add up to, so that the wake-ups,
  // the feeds and the restarts between them do not lengthen the wait.
  const Clock::time_point start = Clock::now();
  int64_t planned_us = 0;
  for (int32_t remaining = frame_period; remaining > 0; remaining -= slice) {
    for (int32_t i = 0; i < sleeps; ++i) {
      const int64_t length_us = slice / sleeps + (i < slice % sleeps ? 1 : 0);
      planned_us += length_us;
      const int64_t left_us = planned_us - microseconds_between(start, Clock::now());
      usleep(static_cast<useconds_t>(std::clamp<int64_t>(left_us, 0, length_us)));
      if (current_module == nullptr) continue;
      if (Player_Active()) {
        feed();
      } else {
        restart_when_played_out();
      }
    }
  }
}

void music_stop() {
  if (current_module != nullptr) {
    Player_Stop();
    Player_Free(current_module);
  }
  MikMod_Exit();
}
