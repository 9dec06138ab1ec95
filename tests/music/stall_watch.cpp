// Watches for the moments when a processor of the machine stood still: a virtual machine
// whose host stops running one of its processors, or a kernel that runs nothing else on
// it for a while. A thread on that processor (the sound server's, the player's) stands
// still with it: the kernel does not know the processor has stopped and moves nothing
// off it. No program can feed a sound server then, and the server itself falls behind;
// the music tests excuse what follows such a moment and nothing else.
// One thread per processor, pinned to it at real-time priority, wakes every millisecond;
// a wake-up late on any processor for at least 20 ms is a stall, and stalls that overlap
// count as one. Ordinary load (the tests' CPU hogs, builds, fuzzers) cannot delay a
// real-time thread, so it never counts as a stall. Seen beside two CPU hogs: one
// processor still for 100 ms while the other was for 49 of them, and the module's restart
// 104 ms late; the times when both stood still at once left out most of such moments.
// Usage: stall_watch OUT   (until SIGTERM or SIGINT; then writes OUT)
//   OUT: "priority real-time" (or "priority normal" when real-time priority is refused,
//   in which case no stall is reported), then "stall START END" per stall, in seconds of
//   CLOCK_REALTIME, the clock of bash's EPOCHREALTIME; then "monotonic_offset S", which
//   added to a CLOCK_MONOTONIC time gives CLOCK_REALTIME, and "monotonic_raw_offset S",
//   the same for CLOCK_MONOTONIC_RAW (PipeWire's log), which drifts from CLOCK_MONOTONIC
//   as the clock is disciplined: a quarter of a second in six hours here.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int64_t wake_us = 1000;
constexpr int64_t late_us = 10000;       // a gap worth keeping, per processor
constexpr int64_t min_stall_us = 20000;  // a stall of a processor

struct Gap {
  int64_t from_us;
  int64_t to_us;
};

int64_t now_us(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

std::atomic<bool> stopping{false};
std::atomic<bool> all_real_time{true};

// Sleeps a millisecond at a time on one processor and keeps every late wake-up.
void watch(int cpu, std::vector<Gap>* gaps) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  const sched_param param{10};
  if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0 ||
      pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
    all_real_time = false;
  }
  gaps->reserve(4096);
  int64_t before = now_us(CLOCK_MONOTONIC);
  while (!stopping) {
    const timespec pause{0, wake_us * 1000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    const int64_t after = now_us(CLOCK_MONOTONIC);
    if (after - before > late_us && gaps->size() < gaps->capacity()) gaps->push_back({before + wake_us, after});
    before = after;
  }
}

// Joins gaps (in order) that overlap or lie less than `between_us` apart.
std::vector<Gap> joined(std::vector<Gap> gaps, int64_t between_us) {
  std::sort(gaps.begin(), gaps.end(),
            [](const Gap& a, const Gap& b) { return a.from_us < b.from_us; });
  std::vector<Gap> out;
  for (const Gap& gap : gaps) {
    if (!out.empty() && gap.from_us - out.back().to_us <= between_us) {
      out.back().to_us = std::max(out.back().to_us, gap.to_us);
    } else {
      out.push_back(gap);
    }
  }
  return out;
}

// The stalls of all processors, those that overlap joined. A processor that woke for a
// moment between two late wake-ups stood still through both.
std::vector<Gap> stalls_of(const std::vector<std::vector<Gap>>& gaps) {
  std::vector<Gap> all;
  for (const std::vector<Gap>& processor : gaps) {
    for (const Gap& gap : joined(processor, 2 * wake_us)) {
      if (gap.to_us - gap.from_us >= min_stall_us) all.push_back(gap);
    }
  }
  return joined(all, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stall_watch OUT\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  std::vector<std::vector<Gap>> gaps(cpus.size());
  std::vector<std::thread> watchers;
  for (std::size_t n = 0; n < cpus.size(); ++n) watchers.emplace_back(watch, cpus[n], &gaps[n]);

  int received = 0;
  sigwait(&signals, &received);
  stopping = true;
  for (std::thread& watcher : watchers) watcher.join();

  const std::vector<Gap> stalls = stalls_of(gaps);

  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "priority %s\n", all_real_time ? "real-time" : "normal");
  const int64_t offset_us = now_us(CLOCK_REALTIME) - now_us(CLOCK_MONOTONIC);
  if (all_real_time) {
    for (const Gap& stall : stalls) {
      std::fprintf(out, "stall %.6f %.6f\n", static_cast<double>(stall.from_us + offset_us) / 1e6,
                   static_cast<double>(stall.to_us + offset_us) / 1e6);
    }
  }
  std::fprintf(out, "monotonic_offset %.6f\n", static_cast<double>(offset_us) / 1e6);
  const int64_t raw_offset_us = now_us(CLOCK_REALTIME) - now_us(CLOCK_MONOTONIC_RAW);
  std::fprintf(out, "monotonic_raw_offset %.6f\n", static_cast<double>(raw_offset_us) / 1e6);
  return std::fclose(out) == 0 ? 0 : 1;
}
