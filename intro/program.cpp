// The per-program differences of the entry, in one place: banner colours, the frame
// wait and the music's start and stop. Built once per program; INTRO_WITH_MUSIC
// selects intro's side.
#include "intro/program.h"

#include <unistd.h>

#include "intro/loop.h"

#if INTRO_WITH_MUSIC

#include "music/player.h"

const std::string_view program_name = "intro";
const BannerColours program_colours{"\x1b[31m", "\x1b[34m"};  // red title, blue hint

void program_start() { music_start(); }
void program_before_frames() { music_frames_begin(); }
void program_after_print() {}
void program_end_of_pass() { frame_wait(); }
void program_before_exit() { music_before_exit(); }

#else

const std::string_view program_name = "intro_silent";
const BannerColours program_colours{"\x1b[34m", "\x1b[35m"};  // blue title, magenta hint

void program_start() {}
void program_before_frames() {}
void program_after_print() { usleep(static_cast<useconds_t>(frame_period)); }
void program_end_of_pass() {}
void program_before_exit() {}

#endif
