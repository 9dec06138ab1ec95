// The music of `intro`: one XM module played through libmikmod while the frames run,
// fed by a thread of its own and started again from its file whenever it has ended.
#pragma once

#include <mikmod.h>

// The module that plays, or null (nothing loaded, or a reload failed).
extern MODULE* current_module;

// Starts bringing up libmikmod with its automatic driver choice and loading "vantro.xm"
// from the current directory, on the sound thread; the module plays from
// music_frames_begin on. Waits for that start at most half a second: the failures it
// reports by then are on standard error when it returns; a start that takes longer goes
// on behind the banner. Must come before the process has another thread.
void music_start();

// Right before the first frame: prints the start's failure reports if it has finished
// since music_start returned (later ones are never printed: a line between two frames
// would break them), and lets the module start. Nothing is audible before.
void music_frames_begin();

// Waits one frame period in sleeps of at most 100000 microseconds (the whole wait is the
// smallest multiple of 100000 not below a longer period). The sound thread plays the
// module meanwhile; the frames never wait for it.
void frame_wait();

// Before an exit that ends the intro early, before the frames: music_stop once the start
// has finished (it waits half a second at most for that), with the sound thread left
// waiting; a start still waiting on its output or its file is left to the exit.
void music_before_exit();

// Ends the sound thread, stops and releases the module and shuts libmikmod down; only
// after a successful initialisation. Nothing may follow it.
void music_stop();
