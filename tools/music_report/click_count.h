// Clicks in a render of one channel alone: a sample step that stands out from the steps
// around it, as when a sounding note is cut dead (libmikmod's mixer without
// interpolation has no click removal).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

inline constexpr double click_floor_dbfs = -40;       // smaller steps are not heard
inline constexpr double click_ratio = 3;              // over the largest step around it
inline constexpr double click_window_seconds = 0.030; // around it: before and after
inline constexpr double click_gap_seconds = 0.001;    // left out on each side
inline constexpr double click_merge_seconds = 0.020;  // steps closer than this: one click

struct Click {
  double seconds = 0;
  double step_dbfs = 0;
  double ratio = 0;  // the step over the largest one around it
};

// frames: interleaved stereo. Every step (left or right) above click_floor_dbfs that is
// more than click_ratio times the largest step of the same side within
// click_window_seconds before and after it, leaving out click_gap_seconds on each side;
// steps within click_merge_seconds of the last one counted are counted once.
std::vector<Click> click_find(std::span<const std::int16_t> frames, int rate);
