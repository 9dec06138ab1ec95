// Renders a module offline through libmikmod's WAV file driver, with the player's own
// settings (only DMODE_SOFT_MUSIC added), so that what the intro hands to a sound
// server can be compared with it sample for sample. The writer takes as long as the
// mixing does: no clock is involved.
// Usage: module_render MODULE OUT.wav; prints the module's length in milliseconds.
#include <mikmod.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: module_render MODULE OUT.wav\n");
    return 2;
  }
  MikMod_RegisterAllDrivers();
  MikMod_RegisterAllLoaders();
  md_mode |= DMODE_SOFT_MUSIC;
  md_device = static_cast<UWORD>(MikMod_DriverFromAlias("wav"));
  const std::string parameters = std::string("file=") + argv[2];
  if (md_device == 0 || MikMod_Init(parameters.c_str()) != 0) {
    std::fprintf(stderr, "module_render: no WAV writer: %s\n", MikMod_strerror(MikMod_errno));
    return 1;
  }
  MODULE* module = Player_Load(argv[1], 4, 0);
  if (module == nullptr) {
    std::fprintf(stderr, "module_render: %s: %s\n", argv[1], MikMod_strerror(MikMod_errno));
    MikMod_Exit();
    return 1;
  }
  Player_Start(module);
  while (Player_Active()) MikMod_Update();
  // The writer mixes whole blocks, so the file runs on past the end in silence; the
  // song clock tells where the module itself ends.
  const unsigned long length_ms = static_cast<unsigned long>(module->sngtime) * 1000 / 1024;
  Player_Stop();
  Player_Free(module);
  MikMod_Exit();
  std::printf("%lu\n", length_ms);
  return 0;
}
