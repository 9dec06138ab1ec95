#include "mikmod_render.h"

namespace {

// libmikmod's tick callback takes no argument: the one render running keeps its
// observer here, and the library's own handler is called first.
// (Player_GetModule would wait on the lock that the mixer holds while it calls here.)
MikMod_player_t library_tick = nullptr;
RenderTickFn tick_observer = nullptr;
void* tick_context = nullptr;
const MODULE* tick_module = nullptr;

void render_observed_tick() {
  library_tick();
  tick_observer(*tick_module, tick_context);
}

}  // namespace

RenderResult render_module_to_wav(const char* module_path, const char* wav_path,
                                  RenderTickFn on_tick, void* context) {
  RenderResult result;
  // Registering twice would link the library's lists into loops: once per process.
  static const bool registered = [] {
    MikMod_RegisterAllDrivers();
    MikMod_RegisterAllLoaders();
    return true;
  }();
  (void)registered;
  md_mode |= DMODE_SOFT_MUSIC;
  md_device = static_cast<UWORD>(MikMod_DriverFromAlias("wav"));
  const std::string parameters = std::string("file=") + wav_path;
  if (md_device == 0 || MikMod_Init(parameters.c_str()) != 0) {
    result.error = std::string("no WAV writer: ") + MikMod_strerror(MikMod_errno);
    return result;
  }
  MODULE* module = Player_Load(module_path, 4, 0);
  if (module == nullptr) {
    result.error = std::string(module_path) + ": " + MikMod_strerror(MikMod_errno);
    MikMod_Exit();
    return result;
  }
  if (on_tick != nullptr) {
    tick_observer = on_tick;
    tick_context = context;
    tick_module = module;
    library_tick = MikMod_RegisterPlayer(render_observed_tick);
  }
  Player_Start(module);
  while (Player_Active()) MikMod_Update();
  result.length_ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(module->sngtime) * 1000 / 1024);
  Player_Stop();
  if (on_tick != nullptr) {
    MikMod_RegisterPlayer(library_tick);
    tick_observer = nullptr;
    tick_context = nullptr;
    tick_module = nullptr;
  }
  Player_Free(module);
  MikMod_Exit();
  result.ok = true;
  return result;
}
