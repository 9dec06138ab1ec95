// Sample synthesis: each score voice becomes one XM instrument whose notes map
// to samples made for the notes the score plays with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "score.h"

namespace composer {

struct Sample {
    std::vector<std::int16_t> points;  // within the range of `bits`
    int bits = 16;
    std::uint32_t loop_start = 0;   // in points
    std::uint32_t loop_length = 0;  // in points, 0 = plays once
    std::int8_t relative_note = 0;
    std::int8_t finetune = 0;
    std::uint32_t cycle = 0;  // pitched: points per cycle of the wave
    double top = 0.0;         // the highest pitch it plays, semitones (0 = C-0)
    int harmonics = 0;        // pitched: the highest harmonic in it
};

struct Instrument {
    std::vector<Sample> samples;
    std::array<std::uint8_t, 96> note_map{};  // sample index for XM notes 1..96
    std::vector<EnvelopePoint> envelope;
    std::optional<int> sustain;
    int fadeout = 0;
};

inline constexpr double mix_rate = 44100.0;
// libmikmod plays notes up to B-9: played note plus relative note stays at or below this.
inline constexpr int highest_table_note = 119;
inline constexpr std::size_t max_samples = 16;  // per instrument, FT2's limit
// Pitched samples serve note ranges of at most this many semitones.
inline constexpr int range_semitones = 6;

// Frequency of a pitch in semitones from C-0 (C-4 = 48 is middle C, A-4 = 440 Hz).
double pitch_hz(double pitch);

// The XM rate of `sample` at `pitch` (semitones, 0 = C-0), as the linear table gives it.
double playback_rate(const Sample& sample, double pitch);

// `uses` are the score's notes for this voice (note_uses filtered to it); a
// voice never played still gets one sample, made for C-4.
Instrument synthesise(const Voice& voice, std::span<const NoteUse> uses, int bpm);

// Every instrument of the score, from the notes the score plays with it.
std::vector<Instrument> synthesise_score(const Score& score);

}  // namespace composer
