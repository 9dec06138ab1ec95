#include "music/sound_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "music/messages.h"
#include "music/output.h"
#include "music/playback.h"

namespace {

// The process as a program of its own: it ends with intro, whatever ends intro (the
// parent-death signal holds for its whole life; intro may have died before it was set),
// leaves no core file (a crash of the library is expected on some machines), and its
// standard streams go to /dev/null, so that the libraries' messages about the outputs
// they try never reach the terminal and no write can block it or end it by SIGPIPE.
// Then the calls, in their order: registration, the output, the module, and the report;
// the module starts when the first frame is due. Without a module (it did not load, or
// a reload failed) the output stays open, silent, as long as intro runs. The end of the
// command pipe before that (intro exits before its frames) shuts the library down. It
// never returns into intro's code: _exit, not exit, which would run intro's exit
// handlers a second time.
[[noreturn]] void sound_main(pid_t intro, int reports, int commands) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != intro) _exit(0);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  signal(SIGPIPE, SIG_IGN);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) _exit(1);
  for (int fd = 0; fd <= 2; ++fd) {
    if (dup2(null, fd) < 0) _exit(1);
  }

  MikMod_InitThreads();
  MikMod_RegisterAllDrivers();
  MikMod_RegisterAllLoaders();
  md_mode |= DMODE_SOFT_MUSIC;
  std::string report;
  const bool up = output_init();
  if (!up) {
    report = message_init_failed(MikMod_strerror(MikMod_errno));
  } else if (!music_load()) {
    // libmikmod 3.3.11 crashes loading a module after a failed initialisation, so the
    // load comes only after a successful one.
    report = message_load_failed(MikMod_errno);
  }
  report += start_done;
  message_write(reports, report);

  char command = 0;
  if (message_read(commands, &command, 1) == 1 && command == frames_begun) {
    if (current_module != nullptr) music_play();
    // intro never closes the pipe once its frames run: this waits for intro's end.
    while (message_read(commands, &command, 1) > 0) {
    }
  }
  if (up) music_stop();
  _exit(0);
}

}  // namespace

SoundProcess sound_process_start() {
  int reports[2] = {-1, -1};
  int commands[2] = {-1, -1};
  SoundProcess sound;
  if (pipe2(reports, O_CLOEXEC) == 0 && pipe2(commands, O_CLOEXEC) == 0) {
    const pid_t intro = getpid();
    sound.pid = fork();
    if (sound.pid == 0) {
      close(reports[0]);
      close(commands[1]);
      sound_main(intro, reports[1], commands[0]);
    }
  }
  if (sound.pid < 0) sound.error = errno;
  for (const int fd : {reports[1], commands[0]}) {
    if (fd >= 0) close(fd);
  }
  if (sound.pid > 0) {
    sound.reports = reports[0];
    sound.commands = commands[1];
  } else {
    for (const int fd : {reports[0], commands[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  return sound;
}
