#include "toolkit/draw.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The one clipping rule: a position off the Screen draws nothing. Takes 64-bit
// coordinates so that callers may walk past the 32-bit range without overflow.
void put_clipped(Screen* screen, int64_t x, int64_t y, char c) {
  if (x < 0 || x >= screen->width || y < 0 || y >= screen->height) return;
  screen->cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen->width) +
                static_cast<std::size_t>(x)] = static_cast<signed char>(c);
}

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// n / d for 0 <= n and 0 < d, in 32 bits when both fit: many processors divide 32-bit
// numbers in a fraction of the time they take for 64-bit ones, and a line divides a few
// times before its first cell.
int64_t quotient(int64_t n, int64_t d) {
  constexpr int64_t fits = std::numeric_limits<uint32_t>::max();
  if (n <= fits && d <= fits) return static_cast<uint32_t>(n) / static_cast<uint32_t>(d);
  return n / d;
}

// The walk's minor coordinate, acc >> 16, moves by at most one per step (the slope never
// exceeds one in 16.16), so its cells fall into runs along the major axis, and each run
// is drawn whole with at most one clipping check instead of a shift, a check and an
// address per cell. The runs are the walk's own: with 65536 = q * |slope| + r, a run
// entered at fraction f (below |slope|) lasts q steps, or q + 1 when f < r, and leaves
// at f + length * |slope| - 65536; a falling walk is a rising one of -acc - 1. Only the
// first run, which may start at any fraction, and the last, which the walk's end cuts,
// have other lengths; both follow from the same arithmetic, once per line.
struct Runs {
  int32_t* cells;
  int64_t at;          // cell index of the next step
  int64_t major_step;  // index moves from one step to the next along the major axis
  int64_t minor_step;  // and from one run to the next
  int64_t minor;       // the current run's minor coordinate, for the clipping check
  int64_t minor_dir;
  int64_t minor_size;
  int64_t first_length;  // steps of the first run
  int64_t middle;        // whole runs between the first and the last
  int64_t last_length;   // steps of the last run; 0 when the first is the only one
  int64_t q;
  int64_t r;
  int64_t rise;
  int64_t fraction;  // where the next whole run starts, below rise
  int32_t value;
};

// acc is the walk's accumulator at step 0, whose cell index along the major axis is at.
Runs runs_of(int32_t* cells, int64_t at, int64_t acc, int64_t slope, int64_t steps,
             int64_t major_step, int64_t minor_step, int64_t minor_size, int32_t value) {
  Runs runs{};
  runs.cells = cells;
  runs.value = value;
  runs.major_step = major_step;
  runs.minor_size = minor_size;
  // >> on a negative value is arithmetic (C++20): the walk rounds towards minus infinity.
  runs.minor = acc >> 16;
  runs.at = at + runs.minor * minor_step;
  runs.minor_dir = slope < 0 ? -1 : 1;
  runs.minor_step = minor_step * runs.minor_dir;
  runs.rise = magnitude(slope);
  runs.first_length = steps;
  if (runs.rise == 0) return runs;  // a level line is one run
  const int64_t fraction = (slope < 0 ? -acc - 1 : acc) & 0xffff;
  // The minor coordinate moves once per run: so many times after the first run.
  const int64_t later_runs = (fraction + (steps - 1) * runs.rise) >> 16;
  if (later_runs == 0) return runs;
  runs.q = quotient(65536, runs.rise);
  runs.r = 65536 - runs.q * runs.rise;
  runs.first_length = quotient(65536 - fraction + runs.rise - 1, runs.rise);
  runs.fraction = fraction + runs.first_length * runs.rise - 65536;
  runs.middle = later_runs - 1;
  // The last run starts at the first step whose accumulator reaches its minor value.
  runs.last_length = steps - quotient(later_runs * 65536 - fraction + runs.rise - 1, runs.rise);
  return runs;
}

// Draws the next n cells in the current run's row or column, if on the Screen, and moves
// on past them.
template <bool on_screen>
void draw_run(Runs& runs, int64_t n) {
  if (on_screen || (runs.minor >= 0 && runs.minor < runs.minor_size)) {
#pragma GCC unroll 4  // a steep line's long runs are columns, one store per cell
    for (int64_t k = 0; k < n; ++k) runs.cells[runs.at + k * runs.major_step] = runs.value;
  }
  runs.at += n * runs.major_step;
}

void next_run(Runs& runs) {
  runs.at += runs.minor_step;
  runs.minor += runs.minor_dir;
}

// Draws every run. With whole > 0 the whole runs are known to last whole or whole + 1
// steps, so that their stores need no loop: lines whose slope is a quarter or more have
// runs of one to four cells.
template <bool on_screen, int64_t whole>
[[gnu::noinline]]  // out of the callers' loops, so that the run loop keeps its registers
void draw_runs(Runs runs) {
  draw_run<on_screen>(runs, runs.first_length);
  for (int64_t n = runs.middle; n > 0; --n) {
    next_run(runs);
    runs.fraction -= runs.r;
    if constexpr (whole > 0) {
      for (int64_t k = 0; k < whole; ++k) runs.cells[runs.at + k * runs.major_step] = runs.value;
      runs.at += whole * runs.major_step;
      if (runs.fraction < 0) {
        runs.fraction += runs.rise;
        runs.cells[runs.at] = runs.value;
        runs.at += runs.major_step;
      }
    } else {
      int64_t length = runs.q;
      if (runs.fraction < 0) {
        runs.fraction += runs.rise;
        ++length;
      }
      draw_run<on_screen>(runs, length);
    }
  }
  if (runs.last_length > 0) {
    next_run(runs);
    draw_run<on_screen>(runs, runs.last_length);
  }
}

}  // namespace

void draw_char(Screen* screen, int32_t x, int32_t y, char c) { put_clipped(screen, x, y, c); }

void draw_text(Screen* screen, int32_t x, int32_t y, std::string_view text) {
  int64_t column = x;
  int64_t row = y;
  for (char c : text) {
    if (c == '\0') break;
    if (c == '\n') {
      ++row;
      column = x;
    } else {
      put_clipped(screen, column, row, c);
      ++column;
    }
  }
}

void draw_hline(Screen* screen, int32_t x1, int32_t x2, int32_t y, char c) {
  if (x1 > x2) std::swap(x1, x2);
  if (y < 0 || y >= screen->height) return;
  if (x1 >= screen->width || x2 < 0) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, screen->width - 1);
  for (int32_t x = x1; x <= x2; ++x) draw_char(screen, x, y, c);
}

void draw_vline(Screen* screen, int32_t y1, int32_t y2, int32_t x, char c) {
  if (y1 > y2) std::swap(y1, y2);
  if (x < 0 || x >= screen->width) return;
  if (y1 >= screen->height || y2 < 0) return;
  y1 = std::max(y1, 0);
  y2 = std::min(y2, screen->height - 1);
  for (int32_t y = y1; y <= y2; ++y) draw_char(screen, x, y, c);
}

void fill_rect(Screen* screen, int32_t x1, int32_t y1, int32_t x2, int32_t y2, char c) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x2 < 0 || x1 >= screen->width || y2 < 0 || y1 >= screen->height) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  y2 = std::min(y2, screen->height - 1);
  for (int32_t y = y1; y <= y2; ++y) draw_hline(screen, x1, x2, y, c);
}

void draw_line(Screen* screen, int32_t x1, int32_t y1, int32_t x2, int32_t y2, char c) {
  if (screen == nullptr) return;
  const int32_t w = screen->width;
  const int32_t h = screen->height;
  if ((x1 < 0 && x2 < 0) || (x1 >= w && x2 >= w) || (y1 < 0 && y2 < 0) || (y1 >= h && y2 >= h)) {
    return;
  }
  // 64-bit arithmetic: inside the 16.16 range it gives exactly the 32-bit walk's cells,
  // and beyond it (Screens wider or higher than 32767) it neither overflows nor drifts.
  const int64_t dx = magnitude(int64_t{x2} - x1);
  const int64_t dy = magnitude(int64_t{y2} - y1);
  if (dx == 0 && dy == 0) {
    draw_char(screen, x1, y1, c);
    return;
  }
  const bool columns_major = dx >= dy;
  const int64_t steps = columns_major ? dx : dy;
  const int64_t major_start = columns_major ? x1 : y1;
  const int64_t major_dir = (columns_major ? x2 >= x1 : y2 >= y1) ? 1 : -1;
  const int64_t major_size = columns_major ? w : h;
  const int64_t minor_dir = (columns_major ? y2 >= y1 : x2 >= x1) ? 1 : -1;
  const int64_t slope = quotient((columns_major ? dy : dx) * 65536, steps) * minor_dir;
  const int64_t acc_start = int64_t{columns_major ? y1 : x1} * 65536 + 32768;

  // Only the steps whose major coordinate lies on the Screen can draw; walking the
  // rest would change nothing, so the walk starts and stops at the Screen's edges.
  int64_t first = 0;
  int64_t last = steps;  // exclusive: the end point is never drawn
  if (major_dir > 0) {
    first = std::max(first, -major_start);
    last = std::min(last, major_size - major_start);
  } else {
    first = std::max(first, major_start - (major_size - 1));
    last = std::min(last, major_start + 1);
  }
  if (first >= last) return;
  // The range keeps the major coordinate on the Screen, so of the clipping rule only the
  // minor half is left. Locals, not the Screen's fields, hold the size: a cell store
  // could otherwise be taken for a change to them.
  int32_t* cells = screen->cells.data();
  const int64_t minor_size = columns_major ? h : w;
  const int64_t major_step = major_dir * (columns_major ? 1 : w);
  const int64_t minor_step = columns_major ? w : 1;
  const int32_t value = static_cast<signed char>(c);
  const int64_t at = (major_start + major_dir * first) * (columns_major ? 1 : w);
  const int64_t acc = acc_start + slope * first;
  const int64_t steps_drawn = last - first;
  Runs runs =
      runs_of(cells, at, acc, slope, steps_drawn, major_step, minor_step, minor_size, value);
  // The walk's minor coordinate lies between those of its first and last steps.
  const int64_t minor_first = acc >> 16;
  const int64_t minor_last = (acc + slope * (steps_drawn - 1)) >> 16;
  if (std::min(minor_first, minor_last) < 0 || std::max(minor_first, minor_last) >= minor_size) {
    draw_runs<false, 0>(runs);
    return;
  }
  switch (runs.q) {
    case 1:
      draw_runs<true, 1>(runs);
      break;
    case 2:
      draw_runs<true, 2>(runs);
      break;
    case 3:
      draw_runs<true, 3>(runs);
      break;
    default:
      draw_runs<true, 0>(runs);
  }
}
