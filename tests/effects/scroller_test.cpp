/*
 * Tests the wave scroller: scroller_create binds three table cursors (text, column wave, row
 * wave), scroller_draw puts one text character per screen column at the scroller's position
 * shifted by the two wave offsets and clips to the screen, and scroller_advance steps the cursors
 * on a rhythm taken from the screen's frame counter. scroller_create takes no screen, yet the
 * first test finds the TestScreen built just before it in the scroller's fields, so every test
 * makes its screen first. walk_draw is a column-by-column reference, and scroller_draw is compared
 * against it across odd cursor setups, including one cursor shared by several fields.
 */
#include "effects/scroller.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "tests/support/test_screen.h"
#include "toolkit/draw.h"

namespace {

// The position tests use these extremes, where an int32 sum of position, column index and wave
// offset would overflow; the drawn rows must still come out blank.
constexpr int32_t int_max = std::numeric_limits<int32_t>::max();
constexpr int32_t int_min = std::numeric_limits<int32_t>::min();

// The deleter reads scroller->xwave and scroller->ywave, so those fields must point at the
// scroller's own wave cursors when the holder dies; the walk test puts them back after aliasing
// for this reason.
struct ScrollerDeleter {
  // The scroller frees its text cursor; the wave cursors it was created with are ours.
  void operator()(WaveScroller* scroller) const {
    cursor_free(scroller->xwave);
    cursor_free(scroller->ywave);
    scroller_free(scroller);
  }
};
using ScrollerHolder = std::unique_ptr<WaveScroller, ScrollerDeleter>;

ScrollerHolder make_scroller() { return ScrollerHolder{scroller_create()}; }

// Rebinds the scroller's own wave cursors to the zero tables: a straight ticker line.
void flatten(WaveScroller* scroller) {
  // Element size 4, count 20, step 1: the flat line that the straight-row tests use, where column
  // i shows text entry pos + i on row y.
  cursor_init(scroller->xwave, zero_table_x.data(), 4, 20, 1);
  cursor_init(scroller->ywave, zero_table_y.data(), 4, 20, 1);
}

TEST(ScrollerCreate, DefaultTextAndWavesAtTheOrigin) {
  TestScreen screen(80, 25);
  ScrollerHolder s = make_scroller();
  EXPECT_EQ(s->screen, screen.get());
  EXPECT_EQ(s->width, 80);
  EXPECT_EQ(s->height, 25);
  EXPECT_EQ(s->x, 0);
  EXPECT_EQ(s->y, 0);
  EXPECT_EQ(s->z, 0);
  EXPECT_EQ(s->depth, 0);

  struct Want {
    const char* name;
    const TableCursor* cursor;
    const void* table;
    int32_t elem_size, count;
  };
  // The default text is 31 one-byte characters, so a straight row repeats every 31 columns; the
  // waves hold 4-byte offsets, 42 for columns and 118 for rows, and all three cursors start at
  // entry 0 with step 1.
  for (const Want& w : {Want{"text", s->text, default_text, 1, 31},
                        Want{"xwave", s->xwave, xwave_table.data(), 4, 42},
                        Want{"ywave", s->ywave, ywave_table.data(), 4, 118}}) {
    EXPECT_EQ(static_cast<const void*>(w.cursor->table), w.table) << w.name;
    EXPECT_EQ(w.cursor->elem_size, w.elem_size) << w.name;
    EXPECT_EQ(w.cursor->count, w.count) << w.name;
    EXPECT_EQ(w.cursor->step, 1) << w.name;
    EXPECT_EQ(w.cursor->pos, 0) << w.name;
  }
}

TEST(ScrollerDraw, StraightWindowRepeatsTheTextAcrossTheRow) {
  struct Case {
    int32_t width;
    int32_t text_pos;
    std::string row;
  };
  // The text is "A waved scroll's default text. " (31 characters, ending in a space); from
  // position 28 the window reads entries 28 to 30, "t. ", then wraps to entries 0 and 1, "A ",
  // giving "t. A ".
  const Case cases[] = {
      {80, 0,
       "A waved scroll's default text. A waved scroll's default text. A waved scroll's d"},
      {5, 28, "t. A "},
      {3, 30, " A "},
      {1, 0, "A"},
  };
  for (const Case& k : cases) {
    TestScreen screen(k.width, 1);
    ScrollerHolder s = make_scroller();
    flatten(s.get());
    s->text->pos = k.text_pos;
    scroller_draw(s.get());
    EXPECT_EQ(rows(screen.get()), std::vector<std::string>{k.row}) << "width=" << k.width;
  }
}

TEST(ScrollerDraw, DefaultWavesShiftEachColumn) {
  TestScreen screen(10, 9);
  // The '.' fill makes untouched cells visible, so characters that the draw writes as spaces show
  // up.
  screen_clear(screen.get(), '.');
  ScrollerHolder s = make_scroller();
  s->y = 4;
  // Column i lands at i + xwave[i], row 4 + ywave[i]: 'A' (0,4), ' ' (2,5), 'w' (4,6),
  // 'a' (6,6), 'v' (8,7), 'e' (9,7); the rest fall right of column 9.
  scroller_draw(s.get());
  EXPECT_EQ(rows(screen.get()), (std::vector<std::string>{
                                    "..........",
                                    "..........",
                                    "..........",
                                    "..........",
                                    "A.........",
                                    ".. .......",
                                    "....w.a...",
                                    "........ve",
                                    "..........",
                                }));
}

TEST(ScrollerDraw, ClipsWhatTheRowOffsetPushesBelowALowScreen) {
  // The upper scroller of a Screen 4 rows high sits on row 3.
  TestScreen screen(10, 4);
  screen_clear(screen.get(), '.');
  ScrollerHolder s = make_scroller();
  s->y = 3;
  // Only the column wave is flattened, so column i stays at i and only each character's row moves.
  cursor_init(s->xwave, zero_table_x.data(), 4, 20, 1);
  // Row offsets from entry 15 on: 3 2 2 1 0 -1 -2 -2 -3 -3; the first four are lost.
  s->ywave->pos = 15;
  scroller_draw(s.get());
  EXPECT_EQ(rows(screen.get()), (std::vector<std::string>{
                                    "........sc",
                                    "......d ..",
                                    ".....e....",
                                    "....v.....",
                                }));
}

TEST(ScrollerDraw, PositionsFarOffTheScreenDoNotOverflow) {
  struct Case {
    int32_t x, y;
    std::string row0;
  };
  // With x = -3 the first three characters fall left of column 0 and columns 7 to 9 stay '.',
  // because the draw takes only as many text entries as the screen is wide, starting at column x.
  const Case cases[] = {
      {-3, 0, "aved sc..."},
      {int_max, 0, ".........."},
      {int_max - 5, 0, ".........."},
      {int_min, 0, ".........."},
      {0, int_max, ".........."},
      {0, int_min, ".........."},
  };
  for (const Case& k : cases) {
    TestScreen screen(10, 1);
    screen_clear(screen.get(), '.');
    ScrollerHolder s = make_scroller();
    flatten(s.get());
    s->x = k.x;
    s->y = k.y;
    scroller_draw(s.get());
    EXPECT_EQ(rows(screen.get()), std::vector<std::string>{k.row0})
        << "x=" << k.x << " y=" << k.y;
  }
  // The same with the default waves, whose offsets reach -7 and +7.
  for (const Case& k : cases) {
    // The x = -3 row holds only for flat waves, so the waving pass skips it.
    if (k.x == -3) continue;
    TestScreen screen(10, 1);
    screen_clear(screen.get(), '.');
    ScrollerHolder s = make_scroller();
    s->x = k.x;
    s->y = k.y;
    scroller_draw(s.get());
    EXPECT_EQ(rows(screen.get()), std::vector<std::string>{k.row0})
        << "waving x=" << k.x << " y=" << k.y;
  }
}

// Position and offset add up beyond 32 bits, to 2^32 and more, or to -2^32, which cut to
// 32 bits would land on the Screen.
TEST(ScrollerDraw, SumsBeyond32BitsStayOffTheScreen) {
  static constexpr std::array<int32_t, 1> highest{int_max};
  static constexpr std::array<int32_t, 1> lowest{int_min};
  static constexpr std::array<int32_t, 1> none{0};
  struct Case {
    int32_t x, y;
    const std::array<int32_t, 1>& xwave;
    const std::array<int32_t, 1>& ywave;
  };
  // With i = 2, the column 2147483647 + 2 + 2147483647 is 4294967296, whose low 32 bits are 0; the
  // row -2147483648 - 2147483648 likewise truncates to 0, both inside this 10 by 2 screen.
  const Case cases[] = {
      {int_max, 0, highest, none},
      {0, int_min, none, lowest},
  };
  for (const Case& k : cases) {
    TestScreen screen(10, 2);
    screen_clear(screen.get(), '.');
    ScrollerHolder s = make_scroller();
    // Count 1 keeps the single extreme offset under every column.
    cursor_init(s->xwave, k.xwave.data(), 4, 1, 1);
    cursor_init(s->ywave, k.ywave.data(), 4, 1, 1);
    s->x = k.x;
    s->y = k.y;
    scroller_draw(s.get());
    EXPECT_EQ(rows(screen.get()), (std::vector<std::string>{"..........", ".........."}))
        << "x=" << k.x << " y=" << k.y;
  }
}

TEST(ScrollerDraw, UsesTheScreensWidthAtTheCall) {
  TestScreen screen(80, 25);
  ScrollerHolder s = make_scroller();
  flatten(s.get());
  // The row shows 6 characters after the resize, so the draw reads the screen's current width, not
  // the 80 it had when the scroller was made.
  screen_resize(screen.get(), 6, 2);
  scroller_draw(s.get());
  EXPECT_EQ(rows(screen.get()), (std::vector<std::string>{
                                    "A wave",
                                    "      ",
                                }));
}

TEST(ScrollerDraw, TwiceWithoutAdvanceDrawsTheSame) {
  TestScreen screen(40, 12);
  ScrollerHolder s = make_scroller();
  s->y = 6;
  s->text->pos = 5;
  s->xwave->pos = 17;
  s->ywave->pos = 60;
  scroller_draw(s.get());
  const std::vector<std::string> first = rows(screen.get());
  // This guards against a vacuous comparison: these positions must draw something on a 40 x 12
  // screen.
  EXPECT_NE(first, blank_rows(40, 12));
  // Drawing leaves every cursor where it was, which is why a second draw repeats the first
  // exactly.
  EXPECT_EQ(s->text->pos, 5);
  EXPECT_EQ(s->xwave->pos, 17);
  EXPECT_EQ(s->ywave->pos, 60);
  scroller_draw(s.get());
  EXPECT_EQ(rows(screen.get()), first);
}

// The documented walk, column by column on the scroller's own cursors, which it then
// puts back: what scroller_draw must draw, whatever the cursors hold.
void walk_draw(const WaveScroller* s) {
  Screen* screen = s->screen;
  const int32_t text_pos = s->text->pos, xwave_pos = s->xwave->pos, ywave_pos = s->ywave->pos;
  for (int32_t i = 0; i < screen->width; ++i) {
    char c;
    int32_t dx, dy;
    std::memcpy(&c, cursor_current(s->text), 1);
    std::memcpy(&dx, cursor_current(s->xwave), 4);
    std::memcpy(&dy, cursor_current(s->ywave), 4);
    const int64_t column = int64_t{s->x} + i + dx;
    const int64_t row = int64_t{s->y} + dy;
    if (column >= 0 && column < screen->width && row >= 0 && row < screen->height) {
      draw_char(screen, static_cast<int32_t>(column), static_cast<int32_t>(row), c);
    }
    cursor_step(s->text);
    cursor_step(s->xwave);
    cursor_step(s->ywave);
  }
  // Positions are put back so that scroller_draw, run next on the same cursors, starts from the
  // same entries.
  s->text->pos = text_pos;
  s->xwave->pos = xwave_pos;
  s->ywave->pos = ywave_pos;
}

// A cursor of a walk case: table, element size, count, position, step.
struct CursorCase {
  const void* table;
  int32_t elem_size, count, pos, step;
};

// Which of the scroller's fields hold one and the same cursor.
enum class Shared { none, waves, text_and_xwave, all };

TEST(ScrollerDraw, DrawsWhatTheColumnByColumnWalkDraws) {
  // 64 entries of mixed offsets, and room on both sides for positions written out of
  // range; `middle` is entry 0 of a cursor bound there.
  std::array<int32_t, 192> wide{};
  // Values (i * 37) % 23 - 11 span -11 to 11, so offsets move characters both ways; middle has 64
  // entries before it and 128 after it.
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<int32_t>((i * 37) % 23) - 11;
  }
  const int32_t* middle = wide.data() + 64;
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // text starts at 'u', with 42 characters after it, the most any one-byte text case reads.
  const char* text = letters + 20;

  struct Case {
    const char* name;
    int32_t width, height, x, y;
    CursorCase text, xwave, ywave;
    Shared shared;
  };
  const CursorCase default_x{xwave_table.data(), 4, 42, 0, 1};
  const CursorCase default_y{ywave_table.data(), 4, 118, 0, 1};
  // walk_draw uses the same cursor_current and cursor_step, so these cases check that
  // scroller_draw agrees with them on odd steps, counts and positions, not any particular wrap
  // rule.
  const Case cases[] = {
      {"defaults", 80, 25, 0, 12, {text, 1, 31, 0, 1}, default_x, default_y, Shared::none},
      {"positions inside", 80, 25, 3, 12, {text, 1, 31, 5, 1}, {xwave_table.data(), 4, 42, 17, 1},
       {ywave_table.data(), 4, 118, 60, 1}, Shared::none},
      {"last positions", 50, 9, 0, 4, {text, 1, 31, 30, 1}, {xwave_table.data(), 4, 42, 41, 1},
       {ywave_table.data(), 4, 118, 117, 1}, Shared::none},
      {"negative steps", 200, 9, -5, 4, {text, 1, 31, 2, -1}, {middle, 4, 64, 0, -3},
       {middle, 4, 13, 12, -12}, Shared::none},
      {"steps beyond the count", 120, 30, 10, 15, {text, 1, 31, 7, 100}, {middle, 4, 64, 9, -85},
       {middle, 4, 40, 39, 237}, Shared::none},
      {"extreme steps", 90, 30, 0, 15, {text, 1, 42, 0, 2147483647},
       {middle, 4, 64, 63, -2147483647 - 1}, {middle, 4, 7, 3, 2147483647}, Shared::none},
      {"no steps", 40, 30, 0, 15, {text, 1, 31, 4, 0}, {middle, 4, 64, 9, 0}, {middle, 4, 40, 2, 0},
       Shared::none},
      {"one element", 30, 30, 0, 15, {text, 1, 1, 0, 5}, {middle, 4, 1, 0, -2},
       {middle, 4, 1, 0, 1}, Shared::none},
      {"positions written out of range", 70, 30, 0, 15, {text, 1, 10, 25, 1},
       {middle, 4, 20, -30, 3}, {middle, 4, 16, 40, -1}, Shared::none},
      {"wider elements", 60, 30, 0, 15, {text, 2, 20, 3, 1}, {middle, 8, 30, 1, 1},
       {middle, 12, 18, 5, 2}, Shared::none},
      {"text over a wave table", 60, 30, 0, 15, {middle, 4, 50, 0, 1}, default_x, default_y,
       Shared::none},
      {"counts below one stand still", 40, 30, 0, 15, {text, 1, 0, 3, 1}, {middle, 4, -4, 2, 5},
       {middle, 4, 0, -1, -2}, Shared::none},
      {"one cursor for both waves", 100, 30, 0, 15, {text, 1, 31, 0, 1}, {middle, 4, 61, 5, 2},
       {}, Shared::waves},
      {"one cursor for text and column wave", 100, 30, 0, 15, {middle, 4, 61, 5, 3}, {},
       default_y, Shared::text_and_xwave},
      {"one cursor for all three", 100, 30, 0, 15, {middle, 4, 57, 50, -7}, {}, {}, Shared::all},
      {"one cell", 1, 1, 0, 0, {text, 1, 31, 0, 1}, default_x, default_y, Shared::none},
      {"one column", 1, 12, 0, 6, {text, 1, 31, 9, 1}, default_x, default_y, Shared::none},
  };
  for (const Case& k : cases) {
    TestScreen walked(k.width, k.height);
    TestScreen drawn(k.width, k.height);
    ScrollerHolder s = make_scroller();
    s->x = k.x;
    s->y = k.y;
    // cursor_init takes no position, so pos is written afterwards; that lets cases start out of
    // range.
    const auto bind = [](TableCursor* cursor, const CursorCase& c) {
      cursor_init(cursor, c.table, c.elem_size, c.count, c.step);
      cursor->pos = c.pos;
    };
    bind(s->text, k.text);
    bind(s->xwave, k.xwave);
    bind(s->ywave, k.ywave);
    // The aliasing below is undone through these before the deleter runs; otherwise the deleter
    // would free the text cursor that scroller_free also frees, and the own wave cursors would
    // never be freed.
    TableCursor* const own_xwave = s->xwave;
    TableCursor* const own_ywave = s->ywave;
    // In shared cases the other CursorCase is {}, so the own cursor left out is bound to a null
    // table with count 0, and the draw no longer reaches it.
    if (k.shared == Shared::waves) s->ywave = s->xwave;
    if (k.shared == Shared::text_and_xwave) s->xwave = s->text;
    if (k.shared == Shared::all) s->xwave = s->ywave = s->text;

    for (TestScreen* screen : {&walked, &drawn}) screen_clear(screen->get(), '.');
    // One scroller draws twice, once per screen, by repointing s->screen; each draw must restore
    // positions for the second to start where the first did.
    s->screen = walked.get();
    walk_draw(s.get());
    s->screen = drawn.get();
    scroller_draw(s.get());
    EXPECT_EQ(rows(drawn.get()), rows(walked.get())) << k.name;
    EXPECT_NE(rows(drawn.get()), Rows(static_cast<std::size_t>(k.height),
                                      std::string(static_cast<std::size_t>(k.width), '.')))
        << k.name << ": draws nothing, so compares nothing";
    s->xwave = own_xwave;
    s->ywave = own_ywave;
    EXPECT_EQ(s->text->pos, k.text.pos) << k.name;
    EXPECT_EQ(s->xwave->pos, k.xwave.pos) << k.name;
    EXPECT_EQ(s->ywave->pos, k.ywave.pos) << k.name;
  }
}

// Each flag is true when that cursor's position changed; with step 1 and counts 31, 42 and 118, a
// single advance always changes a cursor it moves.
struct Steps {
  bool text, xwave, ywave;
  bool operator==(const Steps&) const = default;
};

// Which cursors one scroller_advance moved.
Steps advance_and_see(WaveScroller* s) {
  const int32_t t = s->text->pos, xw = s->xwave->pos, yw = s->ywave->pos;
  scroller_advance(s);
  return {s->text->pos != t, s->xwave->pos != xw, s->ywave->pos != yw};
}

TEST(ScrollerAdvance, StepsByTheFrameCounter) {
  struct Case {
    int32_t n;
    Steps want;
  };
  // One scroller runs through every case, and the expected moves follow n mod 6: the column wave
  // steps on even n, the text and row wave on multiples of 3. int_max is 1 mod 6, so nothing
  // moves.
  const Case cases[] = {
      {0, {true, true, true}},   {1, {false, false, false}}, {2, {false, true, false}},
      {3, {true, false, true}},  {4, {false, true, false}},  {5, {false, false, false}},
      {6, {true, true, true}},   {9, {true, false, true}},   {int_max, {false, false, false}},
  };
  TestScreen screen(20, 5);
  ScrollerHolder s = make_scroller();
  for (const Case& k : cases) {
    screen->frame_count = k.n;
    EXPECT_EQ(advance_and_see(s.get()), k.want) << "n=" << k.n;
  }
}

TEST(ScrollerAdvance, KeepsItsRhythmWhereTheFrameCounterWraps) {
  TestScreen screen(4, 2);
  ScrollerHolder s = make_scroller();
  // screen_print counts the frame and prints the screen; the output is thrown into /dev/null, so
  // this test needs a POSIX system.
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  // 2147483645 is 5 mod 6; after 2147483647 the counter goes on at 2.
  screen->frame_count = 2147483644;
  // 2147483647 is 1 mod 6, so going on at 2 keeps the six-frame pattern; going on at 0 would make
  // an all-step frame where the column wave alone should step.
  const Steps want[] = {
      {false, false, false},  // 2147483645
      {true, true, true},     // 2147483646
      {false, false, false},  // 2147483647
      {false, true, false},   // 2
      {true, false, true},    // 3
      {false, true, false},   // 4
      {false, false, false},  // 5
      {true, true, true},     // 6
  };
  int frame = 0;
  for (const Steps& w : want) {
    screen_print(screen.get(), sink);
    EXPECT_EQ(advance_and_see(s.get()), w) << "frame " << frame << " n=" << screen->frame_count;
    ++frame;
  }
  std::fclose(sink);
}

TEST(ScrollerAdvance, AfterNFramesTheCursorsStandAtNDivThreeAndTwo) {
  TestScreen screen(4, 2);
  ScrollerHolder s = make_scroller();
  // The frame loop's order: print counts the frame, then the scroller advances.
  for (int32_t n = 1; n <= 300; ++n) {
    screen->frame_count = n;
    scroller_advance(s.get());
  }
  // The column wave stepped on the 150 even n and the other two on the 100 multiples of 3: 100 mod
  // 31 = 7, 150 mod 42 = 24, 100 mod 118 = 100.
  EXPECT_EQ(s->text->pos, 100 % 31);
  EXPECT_EQ(s->xwave->pos, 150 % 42);
  EXPECT_EQ(s->ywave->pos, 100 % 118);
}

}  // namespace
