// The sound process: a child of intro that does every call into libmikmod, so that
// nothing the library or an output's driver does (an abort, a crash, a hang) can reach
// the frames.
#pragma once

#include <sys/types.h>

// Intro's side of a sound process: its id and intro's ends of the two pipes (see
// music/messages.h), or pid -1 and the fork's errno where it could not be made.
struct SoundProcess {
  pid_t pid = -1;
  int reports = -1;   // read: the start's failure lines, then start_done
  int commands = -1;  // write: frames_begun
  int error = 0;
};

// Forks the sound process, which starts at once: it initialises the output, loads the
// module and reports, then waits for frames_begun to play. Only while intro has no other
// thread.
SoundProcess sound_process_start();
