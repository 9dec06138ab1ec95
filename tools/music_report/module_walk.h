// What a module does as the player plays it, gathered row by row during a render: the
// patterns it reaches, the kinds of effects its cells use, its note-ons, and the notes
// each instrument plays (arpeggio offsets included).
#pragma once

#include <mikmod.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <vector>

// Kinds of effects, by what they do: the effect column and the volume column both count,
// and the forms of one thing (Cxx and the volume column's set volume, 4xy and its
// volume-column form, fine and normal slides) are one kind.
enum class EffectKind : std::uint8_t {
  arpeggio, pitch_slide, tone_portamento, vibrato, tremolo, tremor, panning, sample_offset,
  volume_slide, set_volume, channel_volume, global_volume, retrigger, note_cut, note_delay,
  envelope_position, filter, speed_tempo, position_jump, pattern_break, pattern_loop,
  pattern_delay, wave_setting, count
};
inline constexpr std::size_t effect_kind_count = static_cast<std::size_t>(EffectKind::count);

std::string_view effect_kind_name(EffectKind kind);
// Kinds that steer the song (speed, jumps, loops, waveform settings) rather than shape
// the sound of a voice; the expression goal counts the others.
bool effect_kind_steers_song(EffectKind kind);

// A note struck (or keyed off) on a channel, for a piano roll.
struct NoteEvent {
  double seconds = 0;   // the song clock at the row
  int channel = 0;
  int note = 0;         // 0-based; -1 for a key off or cut
  int instrument = 0;   // 0-based
};

struct ModuleWalk {
  int channels = 0;
  std::uint64_t rows_played = 0;
  std::set<int> patterns;                            // pattern numbers reached
  std::array<std::uint64_t, effect_kind_count> effect_cells{};  // cells using each kind
  std::uint64_t note_ons = 0;                        // cells with a note (key offs excluded)
  std::uint64_t arpeggio_rows_without_note = 0;      // rows an arpeggio strikes again
  std::map<int, std::set<int>> instrument_notes;     // instrument (0-based) -> notes (0-based)
  std::vector<NoteEvent> events;                     // every note-on and key off, in order
  // Per channel: the instrument and note the channel last took.
  std::vector<int> channel_instrument;
  std::vector<int> channel_note;
};

// The tick observer of a render (RenderTickFn): reads the row the player has just started.
void module_walk_tick(const MODULE& module, void* walk);

int module_walk_expression_kinds(const ModuleWalk& walk);
