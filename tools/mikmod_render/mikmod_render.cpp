#include "mikmod_render.h"

namespace {

// libmikmod's tick callback takes no argument: the one render running keeps its state
// here, and the library's own handler is called first. (Player_GetModule would wait on
// the lock that the mixer holds while it calls here.)
struct TickState {
  MikMod_player_t library_tick = nullptr;
  RenderTickFn observer = nullptr;
  void* context = nullptr;
  const MODULE* module = nullptr;
  int position = 0;
  bool looped = false;
  std::uint32_t looped_at = 0;  // song clock, 1/1024 s
};
TickState tick;

void render_tick() {
  tick.library_tick();
  const MODULE& module = *tick.module;
  if (!tick.looped && (module.sngpos < tick.position ||
                       static_cast<std::uint64_t>(module.sngtime) * 1000 / 1024 > render_longest_ms)) {
    tick.looped = true;
    tick.looped_at = module.sngtime;
  }
  tick.position = module.sngpos;
  if (tick.observer != nullptr && !tick.looped) tick.observer(module, tick.context);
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
  tick = TickState{MikMod_RegisterPlayer(render_tick), on_tick, context, module};
  Player_Start(module);
  while (Player_Active() && !tick.looped) MikMod_Update();
  const std::uint32_t clock = tick.looped ? tick.looped_at : module->sngtime;
  result.length_ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock) * 1000 / 1024);
  result.looped = tick.looped;
  // The mixer's tick: md_mixfreq * 125 / (bpm * 50) frames.
  result.end_tick = module->bpm > 0 ? static_cast<std::uint32_t>(md_mixfreq) * 125 / (module->bpm * 50u) : 0;
  Player_Stop();
  MikMod_RegisterPlayer(tick.library_tick);
  tick = TickState{};
  Player_Free(module);
  MikMod_Exit();
  result.ok = true;
  return result;
}
