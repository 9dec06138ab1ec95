// The music of `intro`: one XM module played through libmikmod while the frames run,
// and started again from its file whenever it has ended. A sound process of its own
// (music/sound_process.h) makes every call into the library; intro only starts it,
// prints what it reports before the frames, and tells it when the frames begin.
#pragma once

// Starts the sound process, which brings up libmikmod with its automatic choice of
// output and loads "vantro.xm" from the current directory. Waits for that start at most
// half a second: the failures it reports by then are on standard error when this
// returns; a start that takes longer goes on behind the banner. Must come before intro
// has another thread.
void music_start();

// Right before the first frame: prints the start's failure reports that came since
// music_start returned, and that the sound process ended, if it did (later ones are
// never printed: a line between two frames would break them); then lets the module
// start. Nothing is audible before. A start still running 3 s after music_start is
// given up: the sound process is ended, and that is reported.
void music_frames_begin();

// Waits one frame period in sleeps of at most 100000 microseconds (the whole wait is the
// smallest multiple of 100000 not below a longer period). The sound process plays the
// module meanwhile; the frames never wait for it.
void frame_wait();

// Before an exit that ends intro before the frames: the sound process shuts the library
// down and ends, within half a second; one that has not ended by then (a start still
// waiting on its output or its file) is killed.
void music_before_exit();
