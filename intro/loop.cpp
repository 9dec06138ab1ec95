#include "intro/loop.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "intro/dialogue.h"
#include "intro/program.h"
#include "intro/scene.h"
#include "toolkit/screen.h"

int32_t frame_period = 0;

namespace {

// Ends the program before its first frame with one line on standard error; intro
// shuts its music down first.
[[noreturn]] __attribute__((format(printf, 1, 2))) void refuse(const char* format, ...) {
  program_before_exit();
  std::fprintf(stderr, "%.*s: ", static_cast<int>(program_name.size()), program_name.data());
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::exit(1);
}

[[noreturn]] void refuse_memory(const char* what) {
  refuse("not enough memory for %s of a %d x %d screen", what, static_cast<int>(screen_width),
         static_cast<int>(screen_height));
}

// Takes out_stream's buffer away for the frames: screen_print hands each frame over
// whole in one fwrite, which an unbuffered glibc stream passes to one write(2) straight
// from the Screen's bytes, so a frame reaches the terminal or pipe in one write (up to
// the 2147479552 bytes that Linux moves in one write; larger frames need more); what a
// terminal shows of a large write while it arrives is the terminal's own. A buffer of one frame would cost a copy of every frame into it.
// ISO C allows setvbuf only before other use of the stream; glibc honours it after the
// dialogue's output once that has been flushed.
void write_frames_unbuffered() {
  std::fflush(out_stream);
  std::setvbuf(out_stream, nullptr, _IONBF, 0);
}

// Opens on /dev/null each of the standard descriptors that whoever started the program
// left closed. Otherwise the next file or socket opened (the module, a sound output)
// would take that number, and the frames, the dialogue's input or the music's reports
// would go through it. Taken in order, each open gets the lowest free number: its own.
void standard_descriptors_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
}

}  // namespace

void intro_main() {
  standard_descriptors_open();
  in_stream = stdin;
  out_stream = stdout;
  program_start();
  banner_print(program_colours);
  switch (dialogue_run()) {
    case DialogueEnd::answered:
      break;
    case DialogueEnd::end_of_input:
      refuse("standard input ended before the dialogue was answered");
    case DialogueEnd::read_error:
      refuse("cannot read standard input: %s", std::strerror(errno));
  }
  if (int64_t{screen_width} * screen_height > std::numeric_limits<int32_t>::max()) {
    refuse("a %d x %d screen is too large: more than 2147483647 cells",
           static_cast<int>(screen_width), static_cast<int>(screen_height));
  }
  frame_period = 1000000 / fps;
  std::srand(static_cast<unsigned>(std::time(nullptr)));

  Screen* screen = nullptr;
  try {
    screen = screen_create();
  } catch (const std::bad_alloc&) {
    refuse_memory("the cells");
  }
  screen_resize(screen, screen_width, screen_height);
  if (screen->cells.empty()) refuse_memory("the cells");
  write_frames_unbuffered();
  try {
    scene_setup();
  } catch (const std::bad_alloc&) {
    refuse_memory("the scene");
  }
  program_before_frames();

  for (;;) {
    screen_clear(screen, 32);
    scene_draw();
    screen_print(screen, out_stream);
    program_after_print();
    scene_advance();
    program_end_of_pass();
  }
}
