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
  if ((n | d) <= fits) return static_cast<uint32_t>(n) / static_cast<uint32_t>(d);
  return n / d;
}

int64_t quotient_up(int64_t n, int64_t d) { return quotient(n + d - 1, d); }

// A line's cells: index at + i * along + ((acc + i * rise) >> 16) * across for 0 <= i <
// steps, where along moves one cell on the major axis and across one on the minor. The
// walk_ functions reshape a walk without changing its cells: settled (rise >= 0, 0 <= acc
// < 65536), clipped to the Screen, forwards, then with rise <= 32768, so that its runs
// (the steps that share a minor coordinate) are at least two steps long.
struct Walk {
  int64_t at;
  int64_t along;
  int64_t across;
  int64_t acc;
  int64_t rise;
  int64_t steps;
};

// Minor coordinates from low up to high, exclusive.
struct Span {
  int64_t low;
  int64_t high;
};

// Makes rise >= 0, by floor(x / 65536) = -1 - floor((-1 - x) / 65536), so that a minor
// coordinate m becomes -1 - m, and 0 <= acc < 65536, by moving acc's whole part into at;
// returns the span in the new coordinates.
Span walk_settle(Walk& w, Span minor) {
  if (w.rise < 0) {
    w.at -= w.across;
    w.across = -w.across;
    w.acc = -1 - w.acc;
    w.rise = -w.rise;
    minor = {-minor.high, -minor.low};
  }
  const int64_t whole = w.acc >> 16;  // arithmetic on negative values (C++20)
  w.at += whole * w.across;
  w.acc -= whole * 65536;
  return {minor.low - whole, minor.high - whole};
}

// Keeps the steps of a settled walk whose minor coordinate, starting at 0 and never
// falling, lies in the span: one range of steps.
void walk_clip(Walk& w, Span minor) {
  if (minor.high <= 0) {
    w.steps = 0;
    return;
  }
  // Most lines lie on the Screen: their last step's minor coordinate is in the span too.
  if (minor.low <= 0 && ((w.acc + (w.steps - 1) * w.rise) >> 16) < minor.high) return;
  int64_t first = 0;
  int64_t last = w.steps;
  if (minor.low > 0) first = w.rise == 0 ? last : quotient_up(minor.low * 65536 - w.acc, w.rise);
  if (w.rise > 0) last = std::min(last, quotient_up(minor.high * 65536 - w.acc, w.rise));
  if (first >= last) {  // and first * along might not fit 64 bits
    w.steps = 0;
    return;
  }
  w.steps = last - first;
  w.at += first * w.along;
  w.acc += first * w.rise;
  walk_settle(w, {});
}

// The same cells walked from the other end.
void walk_reverse(Walk& w) {
  w.at += (w.steps - 1) * w.along;
  w.along = -w.along;
  w.acc += (w.steps - 1) * w.rise;
  w.rise = -w.rise;
  walk_settle(w, {});
}

// A settled walk whose minor coordinate moves on most steps stays put on the others:
// i - ((acc + i * rise) >> 16) = (65535 - acc + i * (65536 - rise)) >> 16. Walked along
// the diagonal, its runs are long. With rise > 32768 before, the walk stays settled with
// rise < 32768.
void walk_diagonal(Walk& w) {
  w.along += w.across;
  w.across = -w.across;
  w.acc = 65535 - w.acc;
  w.rise = 65536 - w.rise;
}

// Stores value in count cells from p on, along apart: eight at a time, then the rest by
// a jump into a row of stores, so that a short run costs no loop.
[[gnu::always_inline]] inline void put_run(int32_t* p, int64_t along, int64_t count,
                                           int32_t value) {
  for (; count > 8; count -= 8) {
    for (int k = 0; k < 8; ++k) p[k * along] = value;
    p += 8 * along;
  }
  switch (count) {
    case 8: p[7 * along] = value; [[fallthrough]];
    case 7: p[6 * along] = value; [[fallthrough]];
    case 6: p[5 * along] = value; [[fallthrough]];
    case 5: p[4 * along] = value; [[fallthrough]];
    case 4: p[3 * along] = value; [[fallthrough]];
    case 3: p[2 * along] = value; [[fallthrough]];
    case 2: p[along] = value; [[fallthrough]];
    case 1: p[0] = value; [[fallthrough]];
    default: break;
  }
}

// How draw_runs stores a run of q or q + 1 cells.
enum class Store {
  exact,   // q == size: size stores, one more for q + 1
  groups,  // size <= q < 2 * size: two groups of size cells, the first from the run's
           // start and the second flush with its end, overlapping the first unless the
           // run has 2 * size cells
  loop,    // q >= size: groups from the start, and one flush with the end
};

// Stores value in a run of count cells from p on, along apart, as the Store says. A
// row's group (along == 1) is one vector store.
template <Store store, int64_t size>
[[gnu::always_inline]] inline void put_groups(int32_t* p, int64_t along, int64_t count,
                                              int32_t value) {
  const auto group = [&](int32_t* at) {
    for (int64_t k = 0; k < size; ++k) at[k * along] = value;
  };
  const int64_t tail = count - size;  // where the group flush with the run's end starts
  if constexpr (store == Store::exact) {
    group(p);
    if (count > size) p[size * along] = value;
  } else if constexpr (store == Store::groups) {
    group(p);
    group(p + tail * along);
  } else {
    for (int64_t k = 0; k < tail; k += size) group(p + k * along);
    group(p + tail * along);
  }
}

// Draws a settled walk with 0 < rise <= 32768 whose minor coordinate moves at least once
// (moves times in all), by its runs. All but the first and the last run last q or q + 1 steps, 65536 = q * rise
// + r with 0 <= r < rise: a run whose first step's fraction (how far acc is past the run's
// minor value) is below r lasts q + 1. The next run's fraction is this one's less r, plus
// rise after q + 1 steps.
template <bool row, Store store, int64_t size>
[[gnu::noinline]]  // out of the callers' loops, so that the run loop keeps its registers
void draw_runs(int32_t* cells, Walk w, int64_t moves, int64_t q, int32_t value) {
  int32_t* p = cells + w.at;
  const int64_t along = row ? 1 : w.along;
  const int64_t first_run = quotient_up(65536 - w.acc, w.rise);
  // The last run starts at the first step whose accumulator reaches its minor value.
  const int64_t last_run = w.steps - quotient_up(moves * 65536 - w.acc, w.rise);
  const int64_t r = 65536 - q * w.rise;
  int64_t fraction = w.acc + first_run * w.rise - 65536;  // at the next run's first step
  put_run(p, along, first_run, value);
  p += first_run * along + w.across;
  const int64_t next = q * along + w.across;  // from a run of q to the next run
  for (int64_t n = moves - 1; n > 0; --n) {
    fraction -= r;
    if (fraction < 0) {  // a run of q + 1
      fraction += w.rise;
      put_groups<store, size>(p, along, q + 1, value);
      p += next + along;
    } else {
      put_groups<store, size>(p, along, q, value);
      p += next;
    }
  }
  put_run(p, along, last_run, value);
}

// Draws a settled walk. A rise above one half is drawn along the diagonal, so that every
// run but the first and the last has at least two steps (q = 65536 / rise >= 2), each
// drawn whole rather than cell by cell: the fans' lines are long, and their runs are most
// of their cells.
void draw_walk(int32_t* cells, Walk w, int32_t value) {
  if (w.rise > 32768) walk_diagonal(w);
  // The minor coordinate moves so many times (none with rise 0, as acc < 65536).
  const int64_t moves = (w.acc + (w.steps - 1) * w.rise) >> 16;
  if (moves == 0) {  // one run
    put_run(cells + w.at, w.along, w.steps, value);
    return;
  }
  const int64_t q = quotient(65536, w.rise);
  // Rows store vectors of up to 8 cells; other runs store cell by cell, in groups of 4
  // for runs of 4 or more (groups of 8 measured no cheaper).
  if (w.along == 1) {
    if (q < 4) {
      draw_runs<true, Store::groups, 2>(cells, w, moves, q, value);
    } else if (q < 8) {
      draw_runs<true, Store::groups, 4>(cells, w, moves, q, value);
    } else {
      draw_runs<true, Store::loop, 8>(cells, w, moves, q, value);
    }
  } else if (q == 2) {
    draw_runs<false, Store::exact, 2>(cells, w, moves, q, value);
  } else if (q == 3) {
    draw_runs<false, Store::exact, 3>(cells, w, moves, q, value);
  } else if (q < 8) {
    draw_runs<false, Store::groups, 4>(cells, w, moves, q, value);
  } else {
    draw_runs<false, Store::loop, 4>(cells, w, moves, q, value);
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
  // 64-bit arithmetic: the same 16.16 walk at any 32-bit coordinates and on Screens of
  // up to 2^31 cells, without overflow. The slope keeps whole 1/65536 of a cell per step,
  // so a line longer than 65536 steps may end short of its end point.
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
  const int64_t major_unit = columns_major ? 1 : w;
  const int64_t minor_size = columns_major ? h : w;
  Walk walk{};
  walk.at = (major_start + major_dir * first) * major_unit;
  walk.along = major_dir * major_unit;
  walk.across = columns_major ? w : 1;
  walk.acc = acc_start + slope * first;
  walk.rise = slope;
  walk.steps = last - first;
  walk_clip(walk, walk_settle(walk, {0, minor_size}));
  if (walk.steps == 0) return;
  // Forwards, so that a row's runs have along == 1 and are stored as vectors.
  if (walk.along < 0) walk_reverse(walk);
  draw_walk(screen->cells.data(), walk, static_cast<signed char>(c));
}
