/*
 * Finds clicks in an interleaved 16-bit stereo render from the absolute step between neighbouring
 * samples on each side. click_find builds one side's steps and takes their sliding maxima with
 * window_max. It keeps each step above the floor that is more than click_ratio times the largest
 * step in windows before and after it, leaving a small gap out on each side. The candidates from
 * both sides are sorted by time and merged, so each Click keeps the time of the first step in a
 * burst and the figures of its strongest.
 */
#include "click_count.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

namespace {

// widest[k] = the largest of steps[k .. k + width - 1] (shorter at the end).
std::vector<int> window_max(const std::vector<int>& steps, std::size_t width) {
  // Scans from the end with a deque whose steps fall from front to back, so the front is the
  // largest in the window: steps {1, 5, 2} with width 2 give {5, 5, 2}.
  std::vector<int> widest(steps.size(), 0);
  std::deque<std::size_t> candidates;  // indices of falling steps, the largest first
  for (std::size_t i = steps.size(); i-- > 0;) {
    while (!candidates.empty() && steps[candidates.back()] <= steps[i]) candidates.pop_back();
    candidates.push_back(i);
    while (candidates.front() >= i + width) candidates.pop_front();
    widest[i] = steps[candidates.front()];
  }
  return widest;
}

}  // namespace

std::vector<Click> click_find(std::span<const std::int16_t> frames, int rate) {
  const std::size_t count = frames.size() / 2;
  // At 44100 Hz: window 1323 frames, gap 44, width 1279.
  const auto window = static_cast<std::size_t>(click_window_seconds * rate);
  const auto gap = static_cast<std::size_t>(click_gap_seconds * rate);
  const std::size_t width = window - gap;
  // -40 dBFS gives 32768 × 0.01, about 328 units.
  const double floor = 32768.0 * std::pow(10.0, click_floor_dbfs / 20.0);
  struct Candidate {
    std::size_t at;
    int step;
    int around;
  };
  std::vector<Candidate> candidates;
  for (int side = 0; side < 2; ++side) {
    std::vector<int> steps(count, 0);
    // side picks the left (0) or right (1) samples of the interleaved frames; steps[0] stays 0.
    for (std::size_t i = 1; i < count; ++i) steps[i] = std::abs(frames[2 * i + side] - frames[2 * (i - 1) + side]);
    const std::vector<int> widest = window_max(steps, width);
    for (std::size_t i = 1; i < count; ++i) {
      if (steps[i] < floor) continue;
      // At 44100 Hz, widest[i - window] covers steps i-1323 to i-45, which ends just before the
      // gap; near the start the window is cut at 0, so i = 100 takes the largest of steps 0 to 55.
      const int before = i >= window ? widest[i - window] : (i > gap ? *std::max_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(i - gap)) : 0);
      // Covers steps i+45 to i+1323, shorter near the end, and 0 when none remain.
      const int after = i + gap + 1 < count ? widest[i + gap + 1] : 0;
      const int around = std::max(before, after);
      if (steps[i] > click_ratio * around) candidates.push_back({i, steps[i], around});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.at < b.at; });
  const auto merge = static_cast<std::size_t>(click_merge_seconds * rate);
  std::vector<Click> clicks;
  std::size_t last = 0;
  for (const Candidate& c : candidates) {
    const double ratio = c.around > 0 ? static_cast<double>(c.step) / c.around : INFINITY;
    // A step of 3277 is about -20 dBFS.
    const double dbfs = 20.0 * std::log10(c.step / 32768.0);
    // The distance is measured from the first candidate of the current click, 882 frames at 44100
    // Hz, so left and right steps at the same frame become one click.
    if (!clicks.empty() && c.at - last < merge) {
      // The click keeps its first time but takes the stronger candidate's level and ratio.
      if (ratio > clicks.back().ratio) clicks.back() = {clicks.back().seconds, dbfs, ratio};
      continue;
    }
    clicks.push_back({static_cast<double>(c.at) / rate, dbfs, ratio});
    last = c.at;
  }
  return clicks;
}
