// Renders a module offline as the intro mixes it (tools/mikmod_render), so that what the
// intro hands to a sound server can be compared with it sample for sample.
// Usage: module_render MODULE OUT.wav; prints the module's length in milliseconds.
#include <cstdio>

#include "mikmod_render.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: module_render MODULE OUT.wav\n");
    return 2;
  }
  const RenderResult render = render_module_to_wav(argv[1], argv[2], nullptr, nullptr);
  if (!render.ok) {
    std::fprintf(stderr, "module_render: %s\n", render.error.c_str());
    return 1;
  }
  std::printf("%u\n", render.length_ms);
  return 0;
}
