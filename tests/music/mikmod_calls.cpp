// Preloaded into intro (LD_PRELOAD): logs every call the program makes into libmikmod,
// with the calling thread and the time, and forwards it to the library. The music tests
// read the log to tell which thread calls the library, in which order, and when.
//
// MIKMOD_CALLS_LOG names the log; one line per call, appended with one write each:
//   NAME THREAD TID SECONDS [DETAIL]
// THREAD is "main" for the program's first thread (its id is the process id), "other"
// for any other of its threads, "child" for a process forked from it; SECONDS is CLOCK_MONOTONIC. DETAIL: for Player_Load "active=0|1", whether
// the output played when the call came (MikMod_Active, asked before the load: the
// library's lock is not recursive, so nothing is asked from inside another call), and
// "voices=N", the voices it asked for (0 leaves the voices and the output alone); for
// Player_Active "result=0|1", logged when it returns. Two more lines mark moments:
//   fopen  ... PATH   an fopen of a file named vantro.xm (Player_Load opens it this way,
//                     inside its own call, so it follows that Player_Load's line)
//   frame  ...        the first fwrite to stdout of MIKMOD_CALLS_FRAME_BYTES bytes (a frame)
//   _exit  ... status=N  a process's _exit (the sound process ends by it)
// Calls that libmikmod makes to itself do not pass through here and are not logged.
//
// MIKMOD_CALLS_FAULT="NAME ACTION [N]" makes the N-th call of NAME (the first without N)
// misbehave right after its line is logged, before the library runs it: ACTION "abort"
// aborts the process, "stop" stops it (SIGSTOP), "sleepMS" sleeps MS milliseconds.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <mikmod.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The next definition of a function after this library's: the real one.
template <typename Function>
Function* next(const char* name) {
  void* address = dlsym(RTLD_NEXT, name);
  Function* function = nullptr;
  static_assert(sizeof address == sizeof function);
  std::memcpy(&function, &address, sizeof function);
  if (function == nullptr) std::abort();  // nothing to forward to: no test can go on
  return function;
}

// The process the logger was loaded into: intro itself.
const pid_t program_pid = getpid();

const char* thread_kind() {
  if (getpid() != program_pid) return "child";
  return gettid() == program_pid ? "main" : "other";
}

int log_fd() {
  static const int fd = [] {
    const char* path = std::getenv("MIKMOD_CALLS_LOG");
    return path == nullptr ? -1 : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }();
  return fd;
}

// The fault asked for, parsed once; applied by record.
struct Fault {
  char name[64] = "";
  char action[32] = "";
  long call = 1;
};

const Fault& fault() {
  static const Fault parsed = [] {
    Fault wanted;
    const char* text = std::getenv("MIKMOD_CALLS_FAULT");
    if (text != nullptr && std::sscanf(text, "%63s %31s %ld", wanted.name, wanted.action, &wanted.call) < 2) {
      std::abort();  // a test that asks for a fault it cannot have must not run
    }
    return wanted;
  }();
  return parsed;
}

void misbehave(const char* name) {
  const Fault& wanted = fault();
  static std::atomic<long> calls{0};
  if (std::strcmp(name, wanted.name) != 0 || ++calls != wanted.call) return;
  if (std::strcmp(wanted.action, "abort") == 0) std::abort();
  if (std::strcmp(wanted.action, "stop") == 0) raise(SIGSTOP);
  long milliseconds = 0;
  if (std::sscanf(wanted.action, "sleep%ld", &milliseconds) == 1) {
    const timespec pause{milliseconds / 1000, milliseconds % 1000 * 1000000};
    nanosleep(&pause, nullptr);
  }
}

void log_line(const char* name, const char* detail) {
  const int fd = log_fd();
  if (fd < 0) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const pid_t tid = gettid();
  char line[512];
  const int length = std::snprintf(line, sizeof line, "%s %s %d %lld.%09ld%s%s\n", name,
                                   thread_kind(), static_cast<int>(tid),
                                   static_cast<long long>(now.tv_sec), now.tv_nsec,
                                   detail[0] != '\0' ? " " : "", detail);
  if (length <= 0) return;
  const size_t size = std::min(static_cast<size_t>(length), sizeof line - 1);
  // A short write to a regular file opened for appending does not happen; nothing to retry.
  [[maybe_unused]] const ssize_t written = write(fd, line, size);
}

void record(const char* name, const char* detail = "") {
  log_line(name, detail);
  misbehave(name);
}

const char* active_detail(BOOL active) { return active != 0 ? "active=1" : "active=0"; }

}  // namespace

extern "C" {

BOOL MikMod_InitThreads() {
  static auto* const real = next<BOOL()>("MikMod_InitThreads");
  record("MikMod_InitThreads");
  return real();
}

void MikMod_RegisterAllDrivers() {
  static auto* const real = next<void()>("MikMod_RegisterAllDrivers");
  record("MikMod_RegisterAllDrivers");
  real();
}

void MikMod_RegisterAllLoaders() {
  static auto* const real = next<void()>("MikMod_RegisterAllLoaders");
  record("MikMod_RegisterAllLoaders");
  real();
}

int MikMod_Init(const CHAR* parameters) {
  static auto* const real = next<int(const CHAR*)>("MikMod_Init");
  record("MikMod_Init");
  return real(parameters);
}

const char* MikMod_strerror(int code) {
  static auto* const real = next<const char*(int)>("MikMod_strerror");
  record("MikMod_strerror");
  return real(code);
}

void MikMod_Update() {
  static auto* const real = next<void()>("MikMod_Update");
  record("MikMod_Update");
  real();
}

void MikMod_Lock() {
  static auto* const real = next<void()>("MikMod_Lock");
  record("MikMod_Lock");
  real();
}

void MikMod_Unlock() {
  static auto* const real = next<void()>("MikMod_Unlock");
  record("MikMod_Unlock");
  real();
}

void MikMod_Exit() {
  static auto* const real = next<void()>("MikMod_Exit");
  record("MikMod_Exit");
  real();
}

MODULE* Player_Load(const CHAR* path, int voices, BOOL curious) {
  static auto* const real = next<MODULE*(const CHAR*, int, BOOL)>("Player_Load");
  static auto* const active = next<BOOL()>("MikMod_Active");
  char detail[64];
  std::snprintf(detail, sizeof detail, "%s voices=%d", active_detail(active()), voices);
  record("Player_Load", detail);
  return real(path, voices, curious);
}

void Player_Start(MODULE* module) {
  static auto* const real = next<void(MODULE*)>("Player_Start");
  record("Player_Start");
  real(module);
}

void Player_Stop() {
  static auto* const real = next<void()>("Player_Stop");
  record("Player_Stop");
  real();
}

void Player_Free(MODULE* module) {
  static auto* const real = next<void(MODULE*)>("Player_Free");
  record("Player_Free");
  real(module);
}

BOOL Player_Active() {
  static auto* const real = next<BOOL()>("Player_Active");
  const BOOL result = real();
  record("Player_Active", result != 0 ? "result=1" : "result=0");
  return result;
}

FILE* fopen(const char* path, const char* mode) {
  static auto* const real = next<FILE*(const char*, const char*)>("fopen");
  const std::string_view name = path;
  const size_t slash = name.rfind('/');
  if (name.substr(slash == std::string_view::npos ? 0 : slash + 1) == "vantro.xm") {
    char detail[256];
    std::snprintf(detail, sizeof detail, "%s", path);
    record("fopen", detail);
  }
  return real(path, mode);
}

[[noreturn]] void _exit(int status) {
  static auto* const real = next<void(int)>("_exit");
  char detail[32];
  std::snprintf(detail, sizeof detail, "status=%d", status);
  log_line("_exit", detail);
  real(status);
  __builtin_unreachable();
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static auto* const real = next<size_t(const void*, size_t, size_t, FILE*)>("fwrite");
  static const size_t frame_bytes = [] {
    const char* bytes = std::getenv("MIKMOD_CALLS_FRAME_BYTES");
    return bytes == nullptr ? size_t{0} : static_cast<size_t>(std::strtoull(bytes, nullptr, 10));
  }();
  static std::atomic<bool> framed{false};
  if (frame_bytes != 0 && stream == stdout && size * count == frame_bytes &&
      !framed.exchange(true)) {
    record("frame");
  }
  return real(data, size, count, stream);
}

}  // extern "C"
