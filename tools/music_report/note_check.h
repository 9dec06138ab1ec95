// The note check: one held note of an instrument, rendered alone, measured for the energy
// that lies off its harmonics (aliasing and the mixer's phase error), its tuning, and the
// steps at its start and end.
#pragma once

#include <cstdint>
#include <span>

struct NoteFigures {
  double off_harmonic_db = 0;  // energy more than 4.8 Hz from every harmonic, dB of the whole
  double cents = 0;            // measured fundamental against the equal-tempered note
  double held_rms = 0;
  // Largest sample-to-sample step in the note's first and last 3 ms, over the held RMS
  // (the step from the silence before it and into the silence after it included).
  double edge_step = 0;
  double wave_step = 0;        // the held wave's own largest step, over its RMS
  // The click: the larger of the first sample out of silence, the last sample into
  // silence, and the edge step beyond the held wave's own largest step; over the RMS.
  double click_step = 0;
  bool silent = false;         // nothing sounded
  bool ended = false;          // the release reached silence within the render
};

inline constexpr double note_check_hold_seconds = 1.5;     // key off after this
inline constexpr double note_check_window_seconds = 1.0;   // the analysed end of the hold

// frames: interleaved stereo, the note starting at the beginning of the song and keyed
// off at off_seconds; note 0-based (C-0 = 0, A-4 = 57 at 440 Hz).
NoteFigures note_check_measure(std::span<const std::int16_t> frames, int rate, double off_seconds, int note);
