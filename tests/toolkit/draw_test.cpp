/*
 * Tests the toolkit's drawing calls by drawing '#' on small Screens cleared to '.' and comparing
 * the rows() picture with a golden one written out here. Characters, text, horizontal and vertical
 * lines and rectangles are checked at each edge and across the whole int32_t range. draw_line is
 * also compared with three walks defined here: a 32-bit 16.16 walk for lines short enough not to
 * overflow it, an exact 64-bit walk for far lines, and a plain per-step walk that checks
 * draw_line's runs on thousands of random segments. Random lines come from a seeded generator, so
 * any failure replays the same way.
 */
#include "toolkit/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_screen.h"
#include "toolkit/screen.h"

namespace {

// The two ends of the int32_t range, so that any difference or sum of coordinates computed in 32
// bits would overflow or wrap onto the Screen.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// A Screen cleared to '.', so that drawn spaces show in the goldens.
Screen dotted(int32_t width, int32_t height) {
  Screen screen{};
  screen_resize(&screen, width, height);
  // Clearing after the resize makes every cell '.', so any cell a call leaves alone shows as '.'
  // in the rows.
  screen_clear(&screen, '.');
  return screen;
}

// A drawing call given two points, (x1, y1) and (x2, y2): corners or ends.
using TwoPointDraw = void (*)(Screen*, int32_t, int32_t, int32_t, int32_t, char);

// One golden: the two points given to the drawing call and the whole Screen expected after it.
struct TwoPointCase {
  const char* name;
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
  Rows expected;
};

// Each case drawn in '#' on a width x height Screen of '.', compared with its golden.
void expect_goldens(TwoPointDraw draw, int32_t width, int32_t height,
                    const std::vector<TwoPointCase>& cases) {
  for (const TwoPointCase& c : cases) {
    // A fresh Screen for each case, so no case sees the cells of the one before.
    Screen screen = dotted(width, height);
    draw(&screen, c.x1, c.y1, c.x2, c.y2, '#');
    EXPECT_EQ(rows(screen), c.expected) << "case " << c.name;
  }
}

// Reads the stored value at (x, y), laid out row by row as y * width + x, in size_t so the product
// cannot overflow int32_t; no bounds check, so callers pass only positions on the Screen.
int32_t cell(const Screen& screen, int32_t x, int32_t y) {
  return screen.cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
                      static_cast<std::size_t>(x)];
}

TEST(DrawChar, WritesOnlyOnTheScreen) {
  struct Case {
    const char* name;
    int32_t x;
    int32_t y;
    Rows expected;
  };
  // Only 0 <= x < 3 and 0 <= y < 2 are written; one step past each edge, and the far corner of the
  // int32_t range, leave every cell '.'.
  const Case cases[] = {
      {"origin", 0, 0, {"#..", "..."}},
      {"last cell", 2, 1, {"...", "..#"}},
      {"x = -1", -1, 0, {"...", "..."}},
      {"x = width", 3, 0, {"...", "..."}},
      {"y = -1", 0, -1, {"...", "..."}},
      {"y = height", 0, 2, {"...", "..."}},
      {"far corner", kMin, kMax, {"...", "..."}},
  };
  for (const Case& c : cases) {
    Screen screen = dotted(3, 2);
    draw_char(&screen, c.x, c.y, '#');
    EXPECT_EQ(rows(screen), c.expected) << "case " << c.name;
  }
}

// Characters are bytes taken as signed: 200 is held as -56 and prints as 200 again.
TEST(DrawChar, HighBytesAreStoredSignedAndPrintUnchanged) {
  Screen screen = dotted(4, 1);
  draw_char(&screen, 0, 0, static_cast<char>(200));
  draw_char(&screen, 1, 0, static_cast<char>(128));
  draw_char(&screen, 2, 0, static_cast<char>(127));
  // 200 as a char is 200 - 256 = -56 where char is signed, which is the value the cell holds.
  EXPECT_EQ(cell(screen, 0, 0), -56);
  EXPECT_EQ(cell(screen, 1, 0), -128);
  EXPECT_EQ(cell(screen, 2, 0), 127);

  char* data = nullptr;
  std::size_t size = 0;
  // open_memstream gathers screen_print's output in memory; data and size are valid only after
  // fclose, so the string is built after it and the buffer released with free.
  std::FILE* stream = open_memstream(&data, &size);
  ASSERT_NE(stream, nullptr);
  screen_print(&screen, stream);
  std::fclose(stream);
  const std::string out(data, size);
  std::free(data);
  // The bytes 200 and 128 come out as themselves, not as the signed values the cells hold.
  EXPECT_EQ(out, (std::string{'\n', static_cast<char>(200), static_cast<char>(128), 127}));
}

TEST(DrawText, Goldens) {
  struct Case {
    const char* name;
    int32_t x;
    int32_t y;
    std::string_view text;
    Rows expected;
  };
  // Text starts at (x, y), each '\n' goes back to column x on the next row, cells off the Screen
  // are skipped one by one, and a NUL ends the text even inside a longer string_view. For example
  // "vwxyz" at x = -2 puts v at -2 and w at -1, both dropped, so xyz lands in columns 0 to 2.
  const Case cases[] = {
      {"two lines, final newline only moves down", 2, 1, "abc\nde\n",
       {"......",
        "..abc.",
        "..de..",
        "......"}},
      {"starts left of the Screen", -2, 0, "vwxyz",
       {"xyz...",
        "......",
        "......",
        "......"}},
      {"starts above the Screen", 1, -1, "ab\ncd\nef",
       {".cd...",
        ".ef...",
        "......",
        "......"}},
      {"runs off the right and the bottom", 4, 2, "abcd\nef\ngh",
       {"......",
        "......",
        "....ab",
        "....ef"}},
      {"spaces overwrite", 0, 0, "a b",
       {"a b...",
        "......",
        "......",
        "......"}},
      {"tab and carriage return are stored", 0, 0, "\t\r",
       {"\t\r....",
        "......",
        "......",
        "......"}},
      {"stops at a NUL", 0, 0, std::string_view("ab\0cd", 5),
       {"ab....",
        "......",
        "......",
        "......"}},
      {"empty", 0, 0, "",
       {"......",
        "......",
        "......",
        "......"}},
      {"newlines only", 0, 0, "\n\n",
       {"......",
        "......",
        "......",
        "......"}},
  };
  for (const Case& c : cases) {
    Screen screen = dotted(6, 4);
    draw_text(&screen, c.x, c.y, c.text);
    EXPECT_EQ(rows(screen), c.expected) << "case " << c.name;
  }
}

// Columns and rows past the 32-bit range must neither wrap around onto the Screen nor overflow.
TEST(DrawText, FarCoordinatesDrawNothing) {
  // 64 characters or rows counted on from near kMax would pass 2^31 if the position were kept in
  // int32_t.
  const std::string long_text(64, 'x');
  const std::string many_lines(64, '\n');
  struct Case {
    const char* name;
    int32_t x;
    int32_t y;
    std::string text;
  };
  const Case cases[] = {
      {"x near max, long line", kMax - 1, 0, long_text},
      {"x at max", kMax, 1, long_text},
      {"y at max, many lines", 0, kMax, many_lines + "xyz"},
      {"both minimal", kMin, kMin, long_text},
  };
  for (const Case& c : cases) {
    Screen screen = dotted(4, 3);
    draw_text(&screen, c.x, c.y, c.text);
    // All four cases must leave every cell '.'.
    EXPECT_EQ(rows(screen), (Rows{"....", "....", "...."})) << "case " << c.name;
  }
}

TEST(DrawText, HighBytesAreStoredSigned) {
  Screen screen = dotted(3, 1);
  const char text[] = {static_cast<char>(200), 'a', static_cast<char>(255), '\0'};
  draw_text(&screen, 0, 0, text);
  // 255 is held as -1, and plain ASCII such as 'a' is unchanged.
  EXPECT_EQ(cell(screen, 0, 0), -56);
  EXPECT_EQ(cell(screen, 1, 0), 'a');
  EXPECT_EQ(cell(screen, 2, 0), -1);
}

TEST(DrawHline, Goldens) {
  struct Case {
    const char* name;
    int32_t x1;
    int32_t x2;
    int32_t y;
    std::string row1;  // the other rows stay dotted
  };
  // Ends come in either order and are clipped to columns 0 to 9, both ends drawn; the whole
  // int32_t range fills the row without its width, 2^32 - 1, wrapping.
  const Case cases[] = {
      {"reversed ends", 7, 3, 1, "...#####.."},
      {"left end outside", -5, 2, 1, "###......."},
      {"right end outside", 8, 40, 1, "........##"},
      {"single cell", 4, 4, 1, "....#....."},
      {"whole 32-bit range", kMin, kMax, 1, "##########"},
      {"whole range reversed", kMax, kMin, 1, "##########"},
      {"both beyond the right edge", 10, 20, 1, ".........."},
      {"both left of the Screen", -9, -1, 1, ".........."},
      {"row above", 0, 9, -1, ".........."},
      {"row below", 0, 9, 3, ".........."},
  };
  for (const Case& c : cases) {
    Screen screen = dotted(10, 3);
    draw_hline(&screen, c.x1, c.x2, c.y, '#');
    // Only row 1 can change; rows 0 and 2 stay dotted in every case.
    EXPECT_EQ(rows(screen), (Rows{"..........", c.row1, ".........."})) << "case " << c.name;
  }
}

TEST(DrawVline, Goldens) {
  struct Case {
    const char* name;
    int32_t y1;
    int32_t y2;
    int32_t x;
    Rows expected;
  };
  // The first case gives rows 8 down to 3 in reverse order; clipping to the 5 rows leaves rows 3
  // and 4, both ends included.
  const Case cases[] = {
      {"last two rows from beyond the bottom", 5 + 3, 5 - 2, 1,
       {"...", "...", "...", ".#.", ".#."}},
      {"top end outside", -4, 1, 2,
       {"..#", "..#", "...", "...", "..."}},
      {"whole 32-bit range", kMax, kMin, 0,
       {"#..", "#..", "#..", "#..", "#.."}},
      {"single cell", 2, 2, 1,
       {"...", "...", ".#.", "...", "..."}},
      {"column left of the Screen", 0, 4, -1,
       {"...", "...", "...", "...", "..."}},
      {"column right of the Screen", 0, 4, 3,
       {"...", "...", "...", "...", "..."}},
      {"both below", 5, 9, 1,
       {"...", "...", "...", "...", "..."}},
      {"both above", -9, -1, 1,
       {"...", "...", "...", "...", "..."}},
  };
  for (const Case& c : cases) {
    Screen screen = dotted(3, 5);
    draw_vline(&screen, c.y1, c.y2, c.x, '#');
    EXPECT_EQ(rows(screen), c.expected) << "case " << c.name;
  }
}

TEST(FillRect, Goldens) {
  // Two corners in either order, both inclusive: (3, 4) and (1, 2) fill columns 1 to 3 of rows 2
  // to 4.
  expect_goldens(fill_rect, 6, 6, {
      {"corners in either order", 3, 4, 1, 2,
       {"......",
        "......",
        ".###..",
        ".###..",
        ".###..",
        "......"}},
      {"overhangs every edge", -3, -2, 9, 8,
       {"######",
        "######",
        "######",
        "######",
        "######",
        "######"}},
      {"whole 32-bit range", kMax, kMax, kMin, kMin,
       {"######",
        "######",
        "######",
        "######",
        "######",
        "######"}},
      {"bottom right corner cut", 4, 4, 100, 100,
       {"......",
        "......",
        "......",
        "......",
        "....##",
        "....##"}},
      {"single cell", 0, 5, 0, 5,
       {"......",
        "......",
        "......",
        "......",
        "......",
        "#....."}},
      {"left of the Screen", -5, 0, -1, 5,
       {"......", "......", "......", "......", "......", "......"}},
      {"right of the Screen", 6, 0, 9, 5,
       {"......", "......", "......", "......", "......", "......"}},
      {"above the Screen", 0, -5, 5, -1,
       {"......", "......", "......", "......", "......", "......"}},
      {"below the Screen", 0, 6, 5, 60,
       {"......", "......", "......", "......", "......", "......"}},
  });
}

TEST(DrawLine, Goldens) {
  // The end point is never drawn. (0, 0) to (4, 2) has slope 2 * 65536 / 4 = 32768 and starts its
  // row at 32768, so columns 0 to 3 get rows 0, 1, 1, 2; reversed, the row starts at 163840 and
  // falls by 32768, giving columns 4 to 1 rows 2, 2, 1, 1. A tie, dx = dy, walks the columns.
  expect_goldens(draw_line, 10, 4, {
      {"columns major, end excluded", 0, 0, 4, 2,
       {"#.........",
        ".##.......",
        "...#......",
        ".........."}},
      {"the same reversed rounds differently", 4, 2, 0, 0,
       {"..........",
        ".##.......",
        "...##.....",
        ".........."}},
      {"rows major", 0, 0, 1, 3,
       {"#.........",
        "#.........",
        ".#........",
        ".........."}},
      {"first point above, clipped", 0, -1, 4, 1,
       {".##.......",
        "...#......",
        "..........",
        ".........."}},
      {"length zero draws its point", 3, 3, 3, 3,
       {"..........",
        "..........",
        "..........",
        "...#......"}},
      {"leftwards off the left edge", 5, 2, -3, 2,
       {"..........",
        "..........",
        "######....",
        ".........."}},
      {"leftwards from beyond the right edge", 12, 0, 3, 0,
       {"....######",
        "..........",
        "..........",
        ".........."}},
      {"both ends left of the Screen", -4, 1, -1, 3,
       {"..........",
        "..........",
        "..........",
        ".........."}},
      {"diagonal, tie goes to the columns", 0, 3, 3, 0,
       {"..........",
        "..#.......",
        ".#........",
        "#........."}},
      {"upwards rows major", 9, 3, 8, -1,
       {"........#.",
        ".........#",
        ".........#",
        ".........#"}},
      {"length zero off the Screen", 10, 0, 10, 0,
       {"..........",
        "..........",
        "..........",
        ".........."}},
      {"far horizontal", -100000, 1, 100000, 1,
       {"..........",
        "##########",
        "..........",
        ".........."}},
      {"whole 32-bit range horizontal", kMin, 2, kMax, 2,
       {"..........",
        "..........",
        "##########",
        ".........."}},
      {"whole 32-bit range vertical", 7, kMax, 7, kMin,
       {".......#..",
        ".......#..",
        ".......#..",
        ".......#.."}},
      // slope exactly 1: row = column all the way along.
      {"whole 32-bit range diagonal", kMin, kMin, kMax, kMax,
       {"#.........",
        ".#........",
        "..#.......",
        "...#......"}},
      // slope 1/2 from 2^16 cells away; at column x the row is (x + 1) / 2.
      {"minor difference beyond 16 bits", -100000, -50000, 100000, 50000,
       {"#.........",
        ".##.......",
        "...##.....",
        ".....##..."}},
  });
}

TEST(DrawLine, NullScreenDrawsNothing) {
  // Must return without touching anything; the second call on a null Screen must leave a real
  // Screen unchanged.
  draw_line(nullptr, 0, 0, 5, 5, '#');
  Screen screen = dotted(2, 2);
  draw_line(nullptr, 0, 0, 1, 1, '#');
  EXPECT_EQ(rows(screen), (Rows{"..", ".."}));
}

// The 16.16 walk as a 32-bit program would run it; valid only within that range.
void reference_walk32(Screen* screen, int32_t x1, int32_t y1, int32_t x2, int32_t y2, char c) {
  const int32_t dx = x2 >= x1 ? x2 - x1 : x1 - x2;
  const int32_t dy = y2 >= y1 ? y2 - y1 : y1 - y2;
  const int32_t sx = x2 >= x1 ? 1 : -1;
  const int32_t sy = y2 >= y1 ? 1 : -1;
  if (dx == 0 && dy == 0) {
    draw_char(screen, x1, y1, c);
    return;
  }
  if (dx >= dy) {
    const int32_t slope = dy * 65536 / dx * sy;
    // Here y1 * 65536 overflows for |y1| of 32768 and beyond, the limit that the random lines'
    // span of 16000 stays under.
    int32_t acc = y1 * 65536 + 32768;
    for (int32_t x = x1; x != x2; x += sx, acc += slope) draw_char(screen, x, acc >> 16, c);
  } else {
    const int32_t slope = dx * 65536 / dy * sx;
    int32_t acc = x1 * 65536 + 32768;
    for (int32_t y = y1; y != y2; y += sy, acc += slope) draw_char(screen, acc >> 16, y, c);
  }
}

// The same walk with exact 64-bit formulas, every step visited and clipped one by one.
void reference_walk64(Screen* screen, int64_t x1, int64_t y1, int64_t x2, int64_t y2, char c) {
  // Clips each cell on its own and stores the char as signed char, matching the signed values
  // draw_char leaves.
  auto put = [&](int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= screen->width || y >= screen->height) return;
    screen->cells[static_cast<std::size_t>(y * screen->width + x)] = static_cast<signed char>(c);
  };
  const int64_t dx = x2 >= x1 ? x2 - x1 : x1 - x2;
  const int64_t dy = y2 >= y1 ? y2 - y1 : y1 - y2;
  const int64_t sx = x2 >= x1 ? 1 : -1;
  const int64_t sy = y2 >= y1 ? 1 : -1;
  if (dx == 0 && dy == 0) {
    put(x1, y1);
    return;
  }
  const bool columns = dx >= dy;
  const int64_t steps = columns ? dx : dy;
  // The same truncating formula as the 32-bit walk; with coordinates up to about 10^6 the products
  // stay near 10^11, far inside int64_t.
  const int64_t slope = (columns ? dy : dx) * 65536 / steps * (columns ? sy : sx);
  const int64_t start = (columns ? y1 : x1) * 65536 + 32768;
  // Visits every step even when far off the Screen, slow for lines of millions of steps but exact.
  for (int64_t k = 0; k < steps; ++k) {
    const int64_t minor = (start + k * slope) >> 16;
    if (columns) {
      put(x1 + sx * k, minor);
    } else {
      put(minor, y1 + sy * k);
    }
  }
}

struct Line {
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
};

// A small deterministic generator, so that failures can be replayed.
struct Lcg {
  uint32_t state;
  int32_t next(int32_t low, int32_t high) {
    // Only the upper 24 bits (state >> 8) are used, since the low bits of such a generator repeat
    // with short periods; high - low + 1 must be positive and fit in uint32_t.
    state = state * 1664525u + 1013904223u;
    return low + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(high - low + 1));
  }
};

std::string describe(const Line& l) {
  std::ostringstream text;
  text << "(" << l.x1 << "," << l.y1 << ")-(" << l.x2 << "," << l.y2 << ")";
  return text.str();
}

struct Size {
  int32_t width;
  int32_t height;
};

// Sizes from a single cell to tall and narrow, so clipping is tried against each kind of edge.
constexpr Size kSizes[] = {{1, 1}, {7, 5}, {16, 9}, {3, 12}};

// draw_line's cells for line l on a dotted Screen of the given size, against the cells
// that the reference walk gives.
template <typename Walk>
void expect_like_reference(Walk reference, const Size& size, const Line& l) {
  Screen expected = dotted(size.width, size.height);
  reference(&expected, l.x1, l.y1, l.x2, l.y2, '#');
  Screen actual = dotted(size.width, size.height);
  draw_line(&actual, l.x1, l.y1, l.x2, l.y2, '#');
  EXPECT_EQ(rows(actual), rows(expected))
      << "case " << size.width << "x" << size.height << " " << describe(l);
}

// Inside the 16.16 range the 64-bit walk with its skipped off-Screen steps gives the 32-bit cells.
TEST(DrawLine, MatchesThe32BitWalkOnRandomLines) {
  Lcg rng{12345};
  int compared = 0;
  for (const Size& size : kSizes) {
    for (int i = 0; i < 400; ++i) {
      // Mostly near the Screen, crossing its edges; every tenth line far outside.
      const int32_t span = i % 10 == 9 ? 16000 : 25;
      const Line l{rng.next(-span, span), rng.next(-span, span), rng.next(-span, span),
                   rng.next(-span, span)};
      expect_like_reference(reference_walk32, size, l);
      ++compared;
    }
  }
  // 4 sizes times 400 lines: fails if any loop ended early.
  EXPECT_EQ(compared, 1600);
}

// Beyond the 16.16 range the exact 64-bit walk is the reference.
TEST(DrawLine, MatchesThe64BitWalkOnFarLines) {
  Lcg rng{777};
  // Horizontal and steep lines at ±100000 and more, slope 1/2 in both directions, and a diagonal,
  // all beyond what 16.16 holds in 32 bits.
  std::vector<Line> lines = {
      {-100000, 1, 100000, 1},       {-100000, -50000, 100000, 50000},
      {100000, 50000, -100000, -50000}, {3, -400000, 5, 400000},
      {-70000, 70000, 70000, -70000}, {-40000, -1, 40001, 6},
      {0, 0, 3, 200000},               {1000000, 3, -1000000, 4},
  };
  for (int i = 0; i < 30; ++i) {
    lines.push_back({rng.next(-300000, 300000), rng.next(-300000, 300000),
                     rng.next(-300000, 300000), rng.next(-300000, 300000)});
  }
  for (int i = 0; i < 30; ++i) {
    // Lines that pass near the Screen from far away: one end close, the other far.
    lines.push_back({rng.next(-5, 20), rng.next(-5, 15), rng.next(-500000, 500000),
                     rng.next(-500000, 500000)});
  }
  int compared = 0;
  for (const Size& size : kSizes) {
    for (const Line& l : lines) {
      expect_like_reference(reference_walk64, size, l);
      ++compared;
    }
  }
  // One comparison for every size and line.
  EXPECT_EQ(compared, static_cast<int>(std::size(kSizes) * lines.size()));
}

// The walk draw_line made before it drew by runs: every step of the clipped major range
// in turn, with the minor coordinate from the accumulator and checked cell by cell.
void plain_walk(Screen* screen, int32_t x1, int32_t y1, int32_t x2, int32_t y2, char c) {
  const int32_t w = screen->width;
  const int32_t h = screen->height;
  // Both ends on the same outer side of one edge: nothing can be drawn, and a zero-length line off
  // the Screen returns here too.
  if ((x1 < 0 && x2 < 0) || (x1 >= w && x2 >= w) || (y1 < 0 && y2 < 0) || (y1 >= h && y2 >= h)) {
    return;
  }
  const int64_t dx = x2 >= x1 ? int64_t{x2} - x1 : int64_t{x1} - x2;
  const int64_t dy = y2 >= y1 ? int64_t{y2} - y1 : int64_t{y1} - y2;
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
  const int64_t slope = ((columns_major ? dy : dx) * 65536 / steps) * minor_dir;
  const int64_t acc_start = int64_t{columns_major ? y1 : x1} * 65536 + 32768;
  // [first, last) is the range of steps whose major coordinate is on the Screen. Forwards, step k
  // is at major_start + k, so k runs from -major_start to major_size - major_start; x1 = -3 with
  // width 10 and 8 steps keeps steps 3 to 7, columns 0 to 4.
  int64_t first = 0;
  int64_t last = steps;
  if (major_dir > 0) {
    first = std::max(first, -major_start);
    last = std::min(last, major_size - major_start);
  } else {
    // Backwards, step k is at major_start - k, on the Screen for k from major_start - (major_size
    // - 1) up to major_start; from x1 = 12 to 3 on width 10 that keeps steps 3 to 8, columns 9
    // down to 4.
    first = std::max(first, major_start - (major_size - 1));
    last = std::min(last, major_start + 1);
  }
  const int64_t minor_size = columns_major ? h : w;
  int64_t major = major_start + major_dir * first;
  // The accumulator jumps straight to the first visible step, so no off-Screen step is walked.
  int64_t acc = acc_start + slope * first;
  for (int64_t n = last - first; n > 0; --n) {
    const int64_t minor = acc >> 16;
    // The minor coordinate can still leave the Screen inside the clipped range, so each cell is
    // checked.
    if (minor >= 0 && minor < minor_size) {
      const int64_t x = columns_major ? major : minor;
      const int64_t y = columns_major ? minor : major;
      screen->cells[static_cast<std::size_t>(y * w + x)] = static_cast<signed char>(c);
    }
    major += major_dir;
    acc += slope;
  }
}

// The runs against the plain walk on random segments: some inside the Screen, like the
// fans' lines, the others crossing its edges or passing beside it, at every slope.
TEST(DrawLine, RunsMatchThePlainWalkOnRandomSegments) {
  constexpr Size sizes[] = {{80, 25}, {200, 60}, {1, 1}, {3, 40}, {97, 5}};
  constexpr int segments = 4000;
  Lcg rng{2026};
  int compared = 0;
  for (const Size& size : sizes) {
    // Both Screens are kept across all segments, so each comparison also covers every earlier
    // segment's erasing.
    Screen expected = dotted(size.width, size.height);
    Screen actual = dotted(size.width, size.height);
    for (int i = 0; i < segments; ++i) {
      // Every third segment inside the Screen, the rest up to half a Screen beyond it.
      const int32_t mx = i % 3 == 0 ? 0 : size.width / 2 + 2;
      const int32_t my = i % 3 == 0 ? 0 : size.height / 2 + 2;
      const Line l{rng.next(-mx, size.width - 1 + mx), rng.next(-my, size.height - 1 + my),
                   rng.next(-mx, size.width - 1 + mx), rng.next(-my, size.height - 1 + my)};
      plain_walk(&expected, l.x1, l.y1, l.x2, l.y2, '#');
      draw_line(&actual, l.x1, l.y1, l.x2, l.y2, '#');
      ++compared;
      // Stops at the first mismatch so the pictures printed are of one segment; the shortfall in
      // compared then fails the final check too.
      if (actual.cells != expected.cells) {
        ADD_FAILURE() << "case " << size.width << "x" << size.height << " " << describe(l)
                      << "\nplain walk:\n" << testing::PrintToString(rows(expected))
                      << "\nruns:\n" << testing::PrintToString(rows(actual));
        break;
      }
      // Each drawn again in '.' takes its cells back, cheaper than clearing the Screens.
      plain_walk(&expected, l.x1, l.y1, l.x2, l.y2, '.');
      draw_line(&actual, l.x1, l.y1, l.x2, l.y2, '.');
    }
  }
  // 5 sizes times 4000 segments, reached only if no segment mismatched.
  EXPECT_EQ(compared, static_cast<int>(std::size(sizes)) * segments);
}

// A Screen taller than 32767 rows: every row of the walk gets its cell.
TEST(DrawLine, TallScreenGetsACellInEveryRow) {
  Screen actual{};
  // 200001 rows: rows past 32767 put y * 65536 beyond int32_t.
  screen_resize(&actual, 4, 200001);
  ASSERT_EQ(actual.height, 200001);
  // Walks 200000 rows, at most one cell each, and leaves the end row 200000 blank.
  draw_line(&actual, 0, 0, 3, 200000, '#');
  Screen expected{};
  screen_resize(&expected, 4, 200001);
  reference_walk64(&expected, 0, 0, 3, 200000, '#');
  EXPECT_TRUE(actual.cells == expected.cells);
  int32_t rows_hit = 0;
  for (int32_t y = 0; y < 200001; ++y) {
    int32_t in_row = 0;
    for (int32_t x = 0; x < 4; ++x) in_row += cell(actual, x, y) == '#' ? 1 : 0;
    // Rows with exactly one '#'; every row from 0 to 199999 must be one.
    if (in_row == 1) ++rows_hit;
    if (y == 200000) {
      EXPECT_EQ(in_row, 0) << "the end row is not drawn";
    }
  }
  EXPECT_EQ(rows_hit, 200000);
}

// A column difference of 40000 (beyond 16.16 with 32 bits) on a Screen that holds it.
TEST(DrawLine, MinorDifferenceAbove32767) {
  Screen actual{};
  screen_resize(&actual, 40001, 2);
  ASSERT_EQ(actual.width, 40001);
  // Rows major, as 100000 rows beat 40000 columns; only steps 50000 and 50001 fall on rows 0 and
  // 1.
  draw_line(&actual, 40000, -50000, 0, 50000, '#');
  Screen expected{};
  screen_resize(&expected, 40001, 2);
  reference_walk64(&expected, 40000, -50000, 0, 50000, '#');
  EXPECT_TRUE(actual.cells == expected.cells);
  // slope = -(40000 * 65536 / 100000) = -26214; row 0 is step 50000, whose column is
  // (40000 * 65536 + 32768 - 26214 * 50000) >> 16 = 20000, and row 1 stays there.
  EXPECT_EQ(cell(actual, 20000, 0), '#');
  EXPECT_EQ(cell(actual, 20000, 1), '#');
  int32_t drawn = 0;
  for (int32_t value : actual.cells) drawn += value == '#' ? 1 : 0;
  // Exactly two cells drawn on the 80002-cell Screen.
  EXPECT_EQ(drawn, 2);
}

// Lines that pass beside the widest Screen, 2147483647 x 1, and draw nothing there: their
// clipping must compute no position beyond 64 bits, which the sanitizers' build checks.
// The record only claims the size, without cells: a cell drawn would crash the test.
TEST(DrawLine, MissingTheWidestScreenOverflowsNothing) {
  Screen widest{};
  widest.width = kMax;
  widest.height = 1;
  // Each line spans about 2^32 rows and moves at most 131071 columns, so it reaches row 0 left of
  // column 0; in the third, slope 65536 / (2^32 - 1) truncates to 0 and the column stays (-65536 +
  // 32768) >> 16 = -1.
  const Line lines[] = {
      {-131071, kMin, 0, kMax},
      {0, kMax, -131071, kMin},
      {-1, kMin, 0, kMax},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(describe(l));
    // No expectation: the test passes when nothing is written and the sanitizers report no
    // overflow.
    draw_line(&widest, l.x1, l.y1, l.x2, l.y2, '#');
  }
}

TEST(Drawing, OnAnEmptyScreenDoesNothing) {
  Screen screen{};
  // A 0 x 0 Screen has no cells, so every call must reject every position before indexing,
  // including (0, 0) and a zero-length line there.
  screen_resize(&screen, 0, 0);
  ASSERT_TRUE(screen.cells.empty());
  draw_char(&screen, 0, 0, '#');
  draw_text(&screen, 0, 0, "abc\ndef");
  draw_hline(&screen, -5, 5, 0, '#');
  draw_vline(&screen, -5, 5, 0, '#');
  fill_rect(&screen, -5, -5, 5, 5, '#');
  draw_line(&screen, -5, -5, 5, 5, '#');
  draw_line(&screen, 0, 0, 0, 0, '#');
  draw_line(&screen, -1, 0, 1, 0, '#');
  EXPECT_TRUE(screen.cells.empty());
  EXPECT_EQ(screen.width, 0);
  EXPECT_EQ(screen.height, 0);
}

}  // namespace
