// The music of `intro`: one XM module played through libmikmod while the frames run,
// fed by a thread of its own and started again from its file whenever it has ended.
#pragma once

#include <mikmod.h>

// The module that plays, or null (nothing loaded, or a reload failed).
extern MODULE* current_module;

// Brings up libmikmod with its automatic driver choice and starts "vantro.xm" from the
// current directory. Failures are reported on standard error; the intro goes on silent.
void music_start();

// Waits one frame period in sleeps of at most 100000 microseconds (the whole wait is the
// smallest multiple of 100000 not below a longer period). The first call starts the
// sound thread, which plays the module from then on; the frames never wait for it.
void frame_wait();

// Ends the sound thread, stops and releases the module and shuts libmikmod down.
// Nothing may follow it.
void music_stop();
