// Playing the module in the sound process: load it, play it for ever from its file,
// and shut the library down. Only the sound process calls these, on its one thread of
// its own (SDL's driver adds one of SDL's).
#pragma once

#include <mikmod.h>

// The module that plays, or null (nothing loaded, or a reload failed).
extern MODULE* current_module;

// Loads "vantro.xm" from the current directory into current_module; false, with
// MikMod_errno set, when it could not.
bool music_load();

// Starts current_module and feeds the output until the module ends, then plays it again
// from its file, for as long as it loads. Returns when a reload failed, with the
// module stopped and the output open.
void music_play();

// Stops and releases the module, if any, and shuts libmikmod down; only after a
// successful initialisation. Nothing may follow it.
void music_stop();
