#include "music/output.h"

#include <dlfcn.h>
#include <signal.h>

#include <cstring>

SdlFunction output_sdl_function(const char* name) {
  void* address = dlsym(RTLD_DEFAULT, name);
  SdlFunction function = nullptr;
  static_assert(sizeof address == sizeof function);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

// SDL, one of the outputs, would take over SIGINT and SIGTERM while it starts and turn
// them into events nobody reads (SDL_NO_SIGNAL_HANDLERS, which intro sets, asks it not
// to); Ctrl-C must end the sound process with intro always.
bool output_init() {
  struct sigaction interrupt {};
  struct sigaction terminate {};
  sigaction(SIGINT, nullptr, &interrupt);
  sigaction(SIGTERM, nullptr, &terminate);
  const bool up = MikMod_Init("") == 0;
  sigaction(SIGINT, &interrupt, nullptr);
  sigaction(SIGTERM, &terminate, nullptr);
  return up;
}

// The library's exit locks and closes SDL's device inside the library's lock, the
// reverse order of SDL's thread. With the output stopped that thread no longer calls
// in, so the two could not wait on each other; closing SDL's device first (SDL waits
// for its thread there, outside the library's lock) leaves no reversed order at all,
// and the library's exit finds no device to lock or close.
void output_close_sdl() {
  if (md_driver != &drv_sdl) return;
  static const SdlFunction close_device = output_sdl_function("SDL_CloseAudio");
  if (close_device != nullptr) close_device();
}
