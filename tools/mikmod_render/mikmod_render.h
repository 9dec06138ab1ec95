// Renders a module offline through libmikmod's WAV file driver with the intro's own
// settings: 4 voices and only DMODE_SOFT_MUSIC added to the library's defaults (44100 Hz,
// 16-bit stereo, no interpolation). The writer takes as long as the mixing does: no clock
// is involved, so the file holds, sample for sample, what the intro hands to a server.
#pragma once

#include <mikmod.h>

#include <cstdint>
#include <string>

// Called after every tick the player handles, with the module as that tick left it.
using RenderTickFn = void (*)(const MODULE& module, void* context);

struct RenderResult {
  bool ok = false;
  std::string error;            // why it failed, with libmikmod's own words
  std::uint32_t length_ms = 0;  // the song clock when it ended (or looped)
  std::uint32_t end_tick = 0;   // the frames of a tick at the end, at its tempo then
  // The module jumped back to an earlier position (a song that loops never ends) or
  // ran past render_longest_ms: the render stopped there.
  bool looped = false;
};

inline constexpr std::uint32_t render_longest_ms = 30 * 60 * 1000;

// Renders module_path into wav_path until Player_Active is false or the song loops.
// on_tick may be null. The writer mixes whole blocks, so the file runs on past
// length_ms in silence (or in the release of a voice still sounding).
RenderResult render_module_to_wav(const char* module_path, const char* wav_path,
                                  RenderTickFn on_tick, void* context);
