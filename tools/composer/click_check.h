// The composer's own click check. libmikmod's mixer (no interpolation, the intro's
// mode) stops a sounding sample dead when the next note on its channel starts, a
// retrigger restarts it or a note cut silences it: the step is the old sample's value
// at that moment. Heard as a click when it stands out from the steps around it. The
// check follows the song like the player, knows each note's level (note volume,
// envelope, fadeout, panning) and its sample, and names every cut that would click.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "score.h"
#include "synth.h"

namespace composer {

// The measure the music report holds the rendered song to: a step above -40 dBFS
// that is more than 3 times the largest step of its channel within 30 ms before and
// after it (1 ms around it left out).
inline constexpr double cut_floor = 0.01 * 32768.0;  // -40 dBFS, in 16-bit units
inline constexpr double cut_ratio = 3.0;

struct CutClick {
    int bar = 0;      // 1-based, 16 rows to a bar
    int beat_row = 0; // row in the bar, 0-based
    int channel = 0;  // 1-based
    std::string pattern;
    int row = 0;      // row in the pattern
    std::string instrument;
    double dbfs = 0;  // the step, on the louder side
    double ratio = 0; // over the largest step around it
    std::string what; // "cut by the next note", "retriggered", "note cut"
};

// Every cut that would click; `instruments` are the score's, synthesised.
std::vector<CutClick> click_check(const Score& score, std::span<const Instrument> instruments);

std::string describe(const CutClick& click);

}  // namespace composer
