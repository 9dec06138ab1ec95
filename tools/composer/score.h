// A score: the readable text the composer turns into an XM module.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace composer {

inline constexpr std::uint8_t note_none = 0;
inline constexpr std::uint8_t note_off = 97;  // XM key off
inline constexpr int max_envelope_points = 12;

// One pattern cell, already in XM terms (volume is the raw volume-column byte).
struct Cell {
    std::uint8_t note = note_none;
    std::uint8_t instrument = 0;
    std::uint8_t volume = 0;
    std::uint8_t effect = 0;
    std::uint8_t param = 0;

    friend bool operator==(const Cell&, const Cell&) = default;
};

struct Pattern {
    std::string name;
    int rows = 0;
    std::vector<Cell> cells;  // row-major, rows * channels
};

// Pitched waves are band-limited and looped; the drums play once.
enum class Wave { pulse, square, saw, triangle, sine, additive, kick, snare, hat, clap, tom, crash };

constexpr bool wave_is_drum(Wave w) { return w >= Wave::kick; }

struct EnvelopePoint {
    std::uint16_t tick = 0;
    std::uint8_t value = 0;  // 0..64
};

// The XM instrument's own vibrato, as the file holds it.
struct AutoVibrato {
    int type = 0;   // 0 sine, 1 square, 2 ramp down, 3 ramp up
    int sweep = 0;  // ticks to reach full depth
    int depth = 0;  // 0..15
    int rate = 0;   // 0..63, position step per tick of a 256-step cycle
};

// An instrument as the score describes it; the synth makes its samples.
//   instrument N NAME WAVE [key=value ...]
// WAVE: pulse square saw triangle sine additive (pitched, band-limited, looped),
// kick snare hat clap tom crash (drums, played once). Keys: volume=0..64,
// pan=0..255, bits=8|16, duty=1..99 (pulse), harmonics=W1,W2,... (additive,
// weights 0..100), top=HZ (no partial above it), attack=MS (ramp in the
// sample), env=T:V,... sustain=P (volume envelope; start it at its peak, as
// the player moves it once per tick), release=MS or fadeout=0..4095 (after
// key off), length=MS (drums: the sample's length; hats and crashes decay over it),
// bright=HZ darken=MS (pitched: the note starts with partials up to bright=, which
// fade into the looped tone with this time constant: a filter closing over the
// note), vibrato=TYPE:SWEEP:DEPTH:RATE (the instrument's own vibrato, on every tick
// from the note's start; type 0 sine, 1 square, 2 ramp down, 3 ramp up; sweep
// 0..255 ticks to full depth; depth 0..15, each step about 1/32 semitone; rate 0..63).
struct Voice {
    std::string name;
    Wave wave = Wave::pulse;
    int duty = 50;        // pulse high time, percent
    int volume = 64;      // sample default volume 0..64
    int pan = 128;        // 0 left .. 255 right
    int bits = 16;        // 8 or 16
    int length_ms = 200;  // one-shot drums only
    std::vector<EnvelopePoint> envelope;  // empty: a flat one that holds until key off
    std::optional<int> sustain;           // envelope point index
    std::optional<int> fadeout;           // 0..0xFFF; unset: follows release_ms
    int release_ms = 160;                 // fade after key off when fadeout is unset
    int attack_ms = 5;                    // pitched: ramp at the start of the sample
    int top_hz = 14000;                   // pitched: no partial above this at the highest note
    std::vector<int> harmonics;           // additive: weight of harmonic 1, 2, ... (0..100)
    int bright_hz = 0;                    // pitched: partials up to this at the start (0: none)
    int darken_ms = 0;                    // pitched: how fast the bright start fades
    AutoVibrato vibrato;
};

struct Score {
    std::string title;
    int speed = 6;
    int bpm = 125;
    int channels = 4;
    std::vector<Voice> instruments;  // instrument n is instruments[n - 1]
    std::vector<Pattern> patterns;
    std::vector<int> order;          // indices into patterns
};

struct ParseError {
    int line = 0;  // 1-based; 0 when the whole score is at fault
    std::string message;
};

struct ParseResult {
    Score score;
    std::optional<ParseError> error;
};

// A note an instrument starts (0 = C-0, XM note - 1) and the highest pitch, in
// semitones on the same scale, that its effects reach before the channel's next note.
struct NoteUse {
    int instrument = 0;  // 1-based
    int note = 0;
    double top = 0.0;
    // A tone portamento's target: the note it slides from. The player takes the
    // target's sample from the note map while the slide goes on, so both notes
    // need the same sample.
    std::optional<int> slide_from;
};

// Never throws on bad text: the first problem comes back in `error`.
ParseResult parse_score(std::string_view text);

// One row as the player reaches it.
struct PlayedRow {
    const Pattern* pattern = nullptr;
    int position = 0;  // in the order
    int row = 0;
    int speed = 0;
    int bpm = 0;
};

// Calls row_fn for every row the player plays, following the order, Fxx, Bxx and
// Dxx; false when the song jumps back and so never ends.
bool walk_song(const Score& score, const std::function<void(const PlayedRow&)>& row_fn);

// Song length in seconds following the order, Fxx, Bxx and Dxx the way
// libmikmod does; nullopt when the song jumps back and so never ends.
std::optional<double> song_duration(const Score& score);

// True when, playing the order through, each channel's last note event is a
// key off, so nothing keeps sounding once the player stops advancing.
bool song_ends_released(const Score& score);

// Every note each instrument plays, following the order like the player, with
// arpeggio, portamento, tone portamento targets, pitch slides and vibrato depth.
std::vector<NoteUse> note_uses(const Score& score);

}  // namespace composer
