// The quirks of libmikmod's outputs that the sound process works around.
#pragma once

#include <mikmod.h>

using SdlFunction = void (*)();

// A function of the SDL that libmikmod runs its SDL driver on, by name, or null: intro
// does not link SDL, so it builds without SDL's headers and calls the very SDL of the
// driver.
SdlFunction output_sdl_function(const char* name);

// Makes a call that may stop or start the output (Player_Start, Player_Stop; Player_Load
// and Player_Free while the output plays) and returns its result. Stopping or starting
// SDL's output takes the library's lock, then SDL's device lock; SDL's audio thread holds
// its device lock while the driver's callback takes the library's lock, so the two could
// wait on each other for ever. With SDL's driver the device lock is taken first (the
// driver opens SDL's first device, which SDL_LockAudio locks; SDL's locks are recursive,
// so the driver takes it again inside): both threads take the two locks in one order.
// The library's other outputs are fed inside MikMod_Update on the sound process's
// thread, and no thread of theirs ever takes the library's lock.
template <typename Call>
auto output_call(Call call) {
  if (md_driver != &drv_sdl) return call();
  static const SdlFunction lock = output_sdl_function("SDL_LockAudio");
  static const SdlFunction unlock = output_sdl_function("SDL_UnlockAudio");
  if (lock == nullptr || unlock == nullptr) return call();
  struct Held {
    SdlFunction unlock;
    ~Held() { unlock(); }
  };
  lock();
  const Held held{unlock};
  return call();
}

// MikMod_Init with the library's automatic choice of output; true when it succeeded.
// SIGINT and SIGTERM keep their actions across it.
bool output_init();

// Closes SDL's device when SDL plays; the last step before MikMod_Exit.
void output_close_sdl();
