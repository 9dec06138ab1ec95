/*
 * Reads libmikmod's in-memory track bytes for the row the player has just started and tallies them
 * into a ModuleWalk. module_walk_tick runs as a render's tick callback and acts only on ticks that
 * start a row. It finds each channel's track through the module's pattern table, locates the row
 * with track_row and decodes its opcodes with cell_read into kind flags, a note and an instrument.
 * It then updates the counts, each channel's last note and instrument, the note events and the
 * notes per instrument. The enums and switch tables map opcodes and sub-effects onto EffectKind,
 * and kind_names labels each kind by index.
 */
#include "module_walk.h"

namespace {

// libmikmod's internal track opcodes (UNI_*), in the order of its mikmod_internals.h
// (3.3.11), with the operand bytes each takes (its unioperands table).
enum Uni : std::uint8_t {
  // The values run on from 1 in opcode order, so each enumerator equals its opcode byte and
  // uni_last is one past the highest.
  uni_note = 1, uni_instrument,
  pt0, pt1, pt2, pt3, pt4, pt5, pt6, pt7, pt8, pt9, ptA, ptB, ptC, ptD, ptE, ptF,
  s3mA, s3mD, s3mE, s3mF, s3mI, s3mQ, s3mR, s3mT, s3mU, uni_keyoff,
  uni_keyfade, uni_voleffects, xm4, xm6, xmA, xmE1, xmE2, xmEA, xmEB, xmG, xmH, xmL, xmP,
  xmX1, xmX2,
  itG, itH, itI, itM, itN, itP, itT, itU, itW, itY, itZ, itS0,
  ult9, medspeed, medF1, medF2, medF3, oktarp, uni_last
};
// Indexed by opcode, with entry 0 for no opcode. cell_read uses it to skip operands it does not
// need and to land on the next opcode.
constexpr std::array<std::uint8_t, uni_last> uni_operands = {
    0, 1, 1,                                            // -, note, instrument
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,   // Protracker 0-F
    1, 1, 1, 1, 1, 1, 1, 1, 1, 0,                      // S3M A D E F I Q R T U, key off
    1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,       // key fade, volume column, XM
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1,                // IT G H I M N P T U W Y Z S0
    2, 2, 0, 0, 0, 2};                                  // ULT 9, MED, Oktalyzer arpeggio
static_assert(uni_operands.size() == uni_last);

// The volume column's kinds in libmikmod's IT form (UNI_VOLEFFECTS, first operand).
enum : std::uint8_t { vol_volume = 1, vol_panning, vol_volslide, vol_pitchdown, vol_pitchup,
                      vol_portamento, vol_vibrato };
// The S3M/IT extended effect (UNI_ITEFFECTS0): its high nibble.
enum : std::uint8_t { ss_glissando = 1, ss_finetune, ss_vibwave, ss_tremwave, ss_panwave,
                      ss_framedelay, ss_s7effects, ss_panning, ss_surround, ss_hioffset,
                      ss_patloop, ss_notecut, ss_notedelay, ss_patdelay };

// Indexed by EffectKind's value, so the names must stay in the enum's order; a name left out
// leaves an empty entry at the end instead of failing to compile.
constexpr std::array<std::string_view, effect_kind_count> kind_names = {
    "arpeggio", "pitch slide", "tone portamento", "vibrato", "tremolo", "tremor", "panning",
    "sample offset", "volume slide", "set volume", "channel volume", "global volume",
    "retrigger", "note cut", "note delay", "envelope position", "filter", "speed/tempo",
    "position jump", "pattern break", "pattern loop", "pattern delay", "wave setting"};

// The Protracker extended effect Exy by its x.
EffectKind extended_kind(std::uint8_t x) {
  // x is the high nibble of the parameter: E63 gives x = 6, a pattern loop.
  switch (x) {
    case 0x1: case 0x2: return EffectKind::pitch_slide;
    case 0x6: return EffectKind::pattern_loop;
    case 0x8: return EffectKind::panning;
    case 0x9: return EffectKind::retrigger;
    case 0xA: case 0xB: return EffectKind::volume_slide;
    case 0xC: return EffectKind::note_cut;
    case 0xD: return EffectKind::note_delay;
    case 0xE: return EffectKind::pattern_delay;
    case 0x0: return EffectKind::filter;
    default: return EffectKind::wave_setting;  // glissando, waveforms, finetune, invert loop
  }
}

// Compares the high nibble with the ss_ values, which start at 1; 0 and anything not listed count
// as a wave setting.
EffectKind s0_kind(std::uint8_t x) {
  switch (x) {
    case ss_panning: case ss_surround: case ss_panwave: return EffectKind::panning;
    case ss_hioffset: return EffectKind::sample_offset;
    case ss_patloop: return EffectKind::pattern_loop;
    case ss_notecut: return EffectKind::note_cut;
    case ss_notedelay: return EffectKind::note_delay;
    case ss_patdelay: return EffectKind::pattern_delay;
    default: return EffectKind::wave_setting;
  }
}

// vol_vibrato and any kind past it fall to vibrato.
EffectKind volume_column_kind(std::uint8_t kind) {
  switch (kind) {
    case vol_volume: return EffectKind::set_volume;
    case vol_panning: return EffectKind::panning;
    case vol_volslide: return EffectKind::volume_slide;
    case vol_pitchdown: case vol_pitchup: return EffectKind::pitch_slide;
    case vol_portamento: return EffectKind::tone_portamento;
    default: return EffectKind::vibrato;
  }
}

// One cell: the kinds it uses (a cell counts once per kind), its note and instrument.
struct Cell {
  int note = -1;         // 0-based, -1 none
  bool key_off = false;
  int instrument = -1;   // 0-based, -1 none
  // Kept apart from kinds because the walk adds its two nibbles to the channel's note.
  int arpeggio = 0;      // 0xy parameter, 0 none
  std::array<bool, effect_kind_count> kinds{};
};

// Setting a flag twice changes nothing, so two opcodes of one kind in a cell still count once.
void cell_add(Cell& cell, EffectKind kind) { cell.kinds[static_cast<std::size_t>(kind)] = true; }

// The head byte's low 5 bits give the row's length including the head itself, so the opcodes run
// from row + 1 up to row + length. A head of 0x05 followed by uni_note 48, uni_instrument 2 gives
// note 48 and instrument 2.
Cell cell_read(const std::uint8_t* row) {
  Cell cell;
  const std::uint8_t* end = row + (row[0] & 0x1f);
  const std::uint8_t* at = row + 1;
  while (at < end) {
    const std::uint8_t op = *at++;
    std::array<std::uint8_t, 2> arg{};
    // An opcode outside the table takes no operands.
    const int operands = op < uni_last ? uni_operands[op] : 0;
    // A row cut short leaves its missing operands at 0.
    for (int i = 0; i < operands && at < end; ++i) arg[static_cast<std::size_t>(i)] = *at++;
    // Only ptE and itS0 use it, since they keep their sub-effect in the high nibble.
    const std::uint8_t x = arg[0] >> 4;
    switch (op) {
      case uni_note: cell.note = arg[0]; break;
      case uni_instrument: cell.instrument = arg[0]; break;
      case pt0: case oktarp:
        // A pt0 with a zero parameter does nothing and is not counted, but oktarp counts even at
        // zero.
        if (arg[0] != 0 || op == oktarp) {
          cell_add(cell, EffectKind::arpeggio);
          cell.arpeggio = arg[0];
        }
        break;
      case pt1: case pt2: case s3mE: case s3mF: case xmE1: case xmE2: case xmX1: case xmX2:
        cell_add(cell, EffectKind::pitch_slide); break;
      case pt3: case itG: cell_add(cell, EffectKind::tone_portamento); break;
      case pt5: cell_add(cell, EffectKind::tone_portamento); cell_add(cell, EffectKind::volume_slide); break;
      case pt6: case xm6: cell_add(cell, EffectKind::vibrato); cell_add(cell, EffectKind::volume_slide); break;
      case pt4: case xm4: case itH: case s3mU: case itU: cell_add(cell, EffectKind::vibrato); break;
      case pt7: case s3mR: cell_add(cell, EffectKind::tremolo); break;
      case s3mI: case itI: cell_add(cell, EffectKind::tremor); break;
      case pt8: case xmP: case itP: case itY: cell_add(cell, EffectKind::panning); break;
      case pt9: case ult9: cell_add(cell, EffectKind::sample_offset); break;
      case ptA: case xmA: case s3mD: case xmEA: case xmEB: cell_add(cell, EffectKind::volume_slide); break;
      case ptC: cell_add(cell, EffectKind::set_volume); break;
      case itM: case itN: cell_add(cell, EffectKind::channel_volume); break;
      case xmG: case xmH: case itW: cell_add(cell, EffectKind::global_volume); break;
      case s3mQ: case medF1: case medF3: cell_add(cell, EffectKind::retrigger); break;
      case medF2: cell_add(cell, EffectKind::note_delay); break;
      case xmL: cell_add(cell, EffectKind::envelope_position); break;
      case itZ: cell_add(cell, EffectKind::filter); break;
      case ptB: cell_add(cell, EffectKind::position_jump); break;
      case ptD: cell_add(cell, EffectKind::pattern_break); break;
      case ptF: case s3mA: case s3mT: case itT: case medspeed: cell_add(cell, EffectKind::speed_tempo); break;
      case ptE: cell_add(cell, extended_kind(x)); break;
      case itS0: cell_add(cell, s0_kind(x)); break;
      case uni_voleffects: cell_add(cell, volume_column_kind(arg[0])); break;
      case uni_keyoff: case uni_keyfade: cell.key_off = true; break;  // they end a note: no effect
    }
  }
  return cell;
}

// libmikmod's UniFindRow: the row's bytes in a track, or null past its end.
const std::uint8_t* track_row(const std::uint8_t* track, int row) {
  if (track == nullptr) return nullptr;
  while (true) {
    const std::uint8_t head = *track;
    if (head == 0) return nullptr;
    const int repeat = (head >> 5) + 1;
    if (repeat > row) return track;
    row -= repeat;
    track += head & 0x1f;
  }
}

}  // namespace

// EffectKind::count is not a kind and lies outside the table.
std::string_view effect_kind_name(EffectKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

// Six of the 23 kinds steer the song; the other 17 can count toward expression.
bool effect_kind_steers_song(EffectKind kind) {
  switch (kind) {
    case EffectKind::speed_tempo: case EffectKind::position_jump: case EffectKind::pattern_break:
    case EffectKind::pattern_loop: case EffectKind::pattern_delay: case EffectKind::wave_setting:
      return true;
    default:
      return false;
  }
}

// context must point at a ModuleWalk.
void module_walk_tick(const MODULE& module, void* context) {
  auto& walk = *static_cast<ModuleWalk*>(context);
  // The player reads a row on the tick that resets the tick counter, unless a pattern
  // delay holds it; past the last position the song has ended.
  if (module.vbtick != 0 || module.patdly2 != 0 || module.sngpos < 0 || module.sngpos >= module.numpos) return;
  const int pattern = module.positions[module.sngpos];
  // An order entry that names no stored pattern is skipped.
  if (pattern >= module.numpat) return;
  // The per-channel state is sized on the first counted row, from the module's own channel count.
  if (walk.channels == 0) {
    walk.channels = module.numchn;
    walk.channel_instrument.assign(module.numchn, -1);
    walk.channel_note.assign(module.numchn, -1);
  }
  ++walk.rows_played;
  walk.patterns.insert(pattern);
  // sngtime counts in 1/1024 s, so 2048 is 2.0 s.
  const double seconds = static_cast<double>(module.sngtime) / 1024.0;
  for (int channel = 0; channel < module.numchn; ++channel) {
    // The pattern table holds one track number per channel, pattern by pattern.
    const int track = module.patterns[pattern * module.numchn + channel];
    if (track >= module.numtrk) continue;
    const std::uint8_t* row = track_row(module.tracks[track], module.patpos);
    if (row == nullptr) continue;
    const Cell cell = cell_read(row);
    for (std::size_t kind = 0; kind < effect_kind_count; ++kind) walk.effect_cells[kind] += cell.kinds[kind] ? 1 : 0;
    auto& instrument = walk.channel_instrument[static_cast<std::size_t>(channel)];
    auto& note = walk.channel_note[static_cast<std::size_t>(channel)];
    // A cell without an instrument keeps the channel's last one, so an event carries -1 only
    // before the channel has taken any instrument.
    if (cell.instrument >= 0) instrument = cell.instrument;
    if (cell.note >= 0) {
      note = cell.note;
      // A tone portamento glides to its note: the note is reached, not struck.
      if (!cell.kinds[static_cast<std::size_t>(EffectKind::tone_portamento)]) {
        ++walk.note_ons;
        walk.events.push_back({seconds, channel, note, instrument});
      }
      if (instrument >= 0) walk.instrument_notes[instrument].insert(note);
    } else if (cell.arpeggio != 0) {
      ++walk.arpeggio_rows_without_note;
    }
    // A key off or cut does not clear channel_note, so a later arpeggio still builds on the last
    // note.
    if (cell.key_off || cell.kinds[static_cast<std::size_t>(EffectKind::note_cut)]) {
      walk.events.push_back({seconds, channel, -1, instrument});
    }
    // The offsets are the parameter's two nibbles: note 48 with 0x47 adds 52 and 55, and a zero
    // nibble adds 48 itself.
    if (cell.arpeggio != 0 && note >= 0 && instrument >= 0) {
      walk.instrument_notes[instrument].insert(note + (cell.arpeggio >> 4));
      walk.instrument_notes[instrument].insert(note + (cell.arpeggio & 0xf));
    }
  }
}

// The number of distinct non-steering kinds that some played cell used, from 0 to 17.
int module_walk_expression_kinds(const ModuleWalk& walk) {
  int kinds = 0;
  for (std::size_t kind = 0; kind < effect_kind_count; ++kind) {
    if (walk.effect_cells[kind] > 0 && !effect_kind_steers_song(static_cast<EffectKind>(kind))) ++kinds;
  }
  return kinds;
}
