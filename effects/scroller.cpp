#include "effects/scroller.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

#include "toolkit/text.h"

namespace {

struct CursorDeleter {
  void operator()(TableCursor* cursor) const { cursor_free(cursor); }
};
using CursorHolder = std::unique_ptr<TableCursor, CursorDeleter>;

template <std::size_t N>
CursorHolder wave_cursor(const std::array<int32_t, N>& table) {
  CursorHolder cursor{cursor_create()};
  cursor_init(cursor.get(), table.data(), sizeof(int32_t), static_cast<int32_t>(table.size()), 1);
  return cursor;
}

// A cursor's way across the window, walked without touching the cursor. Every column
// moves it by the same amount modulo its count, reduced once per draw, so that a step
// costs one addition and at most one subtraction.
struct Walk {
  const std::byte* table;
  int64_t elem_size;
  int64_t pos;
  int64_t move;   // in 0 .. bound - 1
  int64_t bound;  // the count; for a count below 1, which never moves, out of reach
};

// fields: how many of the scroller's fields hold the cursor, each stepping it once.
Walk walk_of(const TableCursor* cursor, int32_t fields) {
  Walk walk{cursor->table, cursor->elem_size, cursor->pos, 0,
            std::numeric_limits<int64_t>::max()};
  if (cursor->count >= 1) {
    walk.bound = cursor->count;
    walk.move = int64_t{cursor->step} * fields % walk.bound;
    if (walk.move < 0) walk.move += walk.bound;
  }
  return walk;
}

// The first move starts from wherever a user left pos, so it is the cursor's own.
void walk_first_step(Walk& walk, const TableCursor* cursor, int32_t fields) {
  TableCursor stepped = *cursor;
  for (int32_t k = 0; k < fields; ++k) cursor_step(&stepped);
  walk.pos = stepped.pos;
}

// The current element's offset in bytes from the table's start.
int64_t walk_offset(const Walk& walk) { return walk.pos * walk.elem_size; }

// Steps the walk can take before it passes its last element, at least 1.
int64_t walk_steps_before_wrap(const Walk& walk) {
  if (walk.move == 0) return std::numeric_limits<int64_t>::max();
  if (walk.move == 1) return walk.bound - walk.pos;  // the usual step, without a division
  return (walk.bound - walk.pos + walk.move - 1) / walk.move;
}

// Moves the walk by steps that pass its last element at most on the last one; the move
// is below the count, so one subtraction brings it back to the table.
void walk_advance(Walk& walk, int64_t steps) {
  walk.pos += steps * walk.move;
  if (walk.pos >= walk.bound) walk.pos -= walk.bound;
}

}  // namespace

WaveScroller* scroller_create() {
  // Held until the end so that a failing allocation leaves nothing behind.
  auto scroller = std::make_unique<WaveScroller>();
  CursorHolder text{cursor_create()};
  cursor_init(text.get(), default_text, 1, text_length(default_text), 1);
  CursorHolder xwave = wave_cursor(xwave_table);
  CursorHolder ywave = wave_cursor(ywave_table);

  Screen* screen = current_screen;
  scroller->screen = screen;
  scroller->width = screen->width;
  scroller->height = screen->height;
  scroller->text = text.release();
  scroller->xwave = xwave.release();
  scroller->ywave = ywave.release();
  return scroller.release();
}

// Out of line, so that callgrind counts this part of the frame on its own (make bench).
[[gnu::noinline]] void scroller_draw(const WaveScroller* scroller) {
  const TableCursor* text = scroller->text;
  const TableCursor* xwave = scroller->xwave;
  const TableCursor* ywave = scroller->ywave;
  // A cursor held by two or three of the fields steps once for each, every column.
  const int32_t text_fields = 1 + (xwave == text) + (ywave == text);
  const int32_t xwave_fields = xwave == text ? text_fields : 1 + (ywave == xwave);
  const int32_t ywave_fields = ywave == text ? text_fields : ywave == xwave ? xwave_fields : 1;
  Walk text_walk = walk_of(text, text_fields);
  Walk xwave_walk = walk_of(xwave, xwave_fields);
  Walk ywave_walk = walk_of(ywave, ywave_fields);

  Screen* screen = scroller->screen;
  const int32_t w = screen->width;
  const int32_t h = screen->height;
  const int64_t left = scroller->x;
  const int64_t top = scroller->y;
  int32_t* cells = screen->cells.data();
  // Column i shows the characters and offsets at these byte offsets into the tables.
  const auto show_column = [&](int64_t i, int64_t text_at, int64_t xwave_at, int64_t ywave_at) {
    char c;
    int32_t dx;
    int32_t dy;
    std::memcpy(&c, text_walk.table + text_at, 1);
    std::memcpy(&dx, xwave_walk.table + xwave_at, sizeof dx);
    std::memcpy(&dy, ywave_walk.table + ywave_at, sizeof dy);
    // In 64 bits neither sum can overflow, whatever the position and the offsets.
    const int64_t column = left + i + dx;
    const int64_t row = top + dy;
    // draw_char's clipping, against locals: its own reads of the Screen's size would be
    // repeated after every store, which could have changed them for all the compiler knows.
    // As unsigned numbers the negative positions lie beyond the size: one test per axis.
    if (static_cast<uint64_t>(column) < static_cast<uint64_t>(w) &&
        static_cast<uint64_t>(row) < static_cast<uint64_t>(h)) {
      cells[row * w + column] = static_cast<signed char>(c);
    }
  };
  if (w < 1) return;
  show_column(0, walk_offset(text_walk), walk_offset(xwave_walk), walk_offset(ywave_walk));
  walk_first_step(text_walk, text, text_fields);
  walk_first_step(xwave_walk, xwave, xwave_fields);
  walk_first_step(ywave_walk, ywave, ywave_fields);
  // Between two wraps of any walk, each column moves every walk by a plain addition.
  for (int64_t i = 1; i < w;) {
    const int64_t columns = std::min({int64_t{w} - i, walk_steps_before_wrap(text_walk),
                                      walk_steps_before_wrap(xwave_walk),
                                      walk_steps_before_wrap(ywave_walk)});
    int64_t text_at = walk_offset(text_walk);
    int64_t xwave_at = walk_offset(xwave_walk);
    int64_t ywave_at = walk_offset(ywave_walk);
    const int64_t text_stride = text_walk.move * text_walk.elem_size;
    const int64_t xwave_stride = xwave_walk.move * xwave_walk.elem_size;
    const int64_t ywave_stride = ywave_walk.move * ywave_walk.elem_size;
    for (const int64_t end = i + columns; i < end; ++i) {
      show_column(i, text_at, xwave_at, ywave_at);
      text_at += text_stride;
      xwave_at += xwave_stride;
      ywave_at += ywave_stride;
    }
    walk_advance(text_walk, columns);
    walk_advance(xwave_walk, columns);
    walk_advance(ywave_walk, columns);
  }
}

void scroller_advance(WaveScroller* scroller) {
  const int32_t n = scroller->screen->frame_count;
  if (n % 3 == 0) cursor_step(scroller->text);
  if (n % 2 == 0) cursor_step(scroller->xwave);
  if (n % 3 == 0) cursor_step(scroller->ywave);
}

void scroller_free(WaveScroller* scroller) {
  cursor_free(scroller->text);
  delete scroller;
}
