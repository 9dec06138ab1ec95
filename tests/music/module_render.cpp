// Renders a module offline as the intro mixes it (tools/mikmod_render), so that what the
// intro hands to a sound server can be compared with it sample for sample.
// Usage: module_render MODULE OUT.wav [--tick]; prints the module's length in
// milliseconds, and with --tick after it the frames of a tick at the module's end.
#include <cstdio>
#include <cstring>

#include "mikmod_render.h"

int main(int argc, char** argv) {
  const bool tick = argc == 4 && std::strcmp(argv[3], "--tick") == 0;
  if (argc != 3 && !tick) {
    std::fprintf(stderr, "usage: module_render MODULE OUT.wav [--tick]\n");
    return 2;
  }
  const RenderResult render = render_module_to_wav(argv[1], argv[2], nullptr, nullptr);
  if (!render.ok) {
    std::fprintf(stderr, "module_render: %s\n", render.error.c_str());
    return 1;
  }
  if (tick) {
    std::printf("%u %u\n", render.length_ms, render.end_tick);
  } else {
    std::printf("%u\n", render.length_ms);
  }
  return 0;
}
