// Figures of a rendered stereo 16-bit signal: loudness and its range (libebur128), sample
// peak, clipped samples, DC offset, left/right correlation, the energy above 12 kHz, the
// balance of 10 s windows and the loudest 3 s of each half.
#pragma once

#include <cstdint>
#include <span>

struct RenderFigures {
  double seconds = 0;
  double integrated_lufs = 0;      // ITU-R BS.1770
  double loudness_range_lu = 0;    // EBU R128 (3 s short-term windows)
  double sample_peak_dbfs = 0;
  std::uint64_t clipped = 0;       // samples at +32767 or -32768
  double dc_left = 0;              // mean of each channel, in 16-bit units
  double dc_right = 0;
  double correlation = 0;          // sum LR / sqrt(sum L^2 sum R^2)
  double side_under_mid_db = 0;    // energy of (L+R)/2 over that of (L-R)/2
  double above_12k_db = 0;         // energy above 12 kHz in dB of the whole
  // Level of left over right in 10 s windows (1 s apart) with sound: the window that
  // leans furthest, in dB (positive: left louder), and where it starts.
  double widest_lean_db = 0;
  double widest_lean_at = 0;
  // The loudest 3 s (short-term loudness, every 0.1 s) of each half of the song.
  double loudest_first_half_lufs = 0;
  double loudest_second_half_lufs = 0;
  double loudest_second_half_at = 0;  // where that window ends
};

// frames: interleaved left, right. false if libebur128 fails.
bool render_figures_measure(std::span<const std::int16_t> frames, int rate, RenderFigures& figures);
