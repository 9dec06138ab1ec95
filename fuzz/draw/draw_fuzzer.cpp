// Drives the drawing primitives, the Screen's own operations and the table cursor with
// any coordinates, characters, steps and positions, and checks every cell against a
// plain model of what each operation draws.
//
// Input: a flags byte and two 16-bit sizes (little-endian), then operations of one code
// byte and their arguments (32-bit little-endian integers, character bytes), until the
// input or the operation budget runs out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/cursor.h"
#include "toolkit/draw.h"
#include "toolkit/screen.h"

namespace {

constexpr int max_operations = 24;
constexpr int32_t max_table = 4096;  // elements of a cursor table that is really allocated
constexpr int64_t max_walk = 4096;   // steps of the longest line the model walks step by step

// Screen sides: small, a few hundred, or wider than 16.16 columns reach (then low).
constexpr int32_t small_side = 48;
constexpr int32_t large_side = 300;
constexpr int32_t wide_first = 32768;
constexpr int32_t wide_extra = 2048;
constexpr int32_t wide_height = 4;
constexpr std::size_t max_cells =
    std::max(large_side * large_side, (wide_first + wide_extra) * wide_height);

// Reads the input front to back; past its end every field reads as zero.
class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
  bool empty() const { return at_ >= data_.size(); }
  uint8_t u8() { return at_ < data_.size() ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{u8()} << (8 * i);
    return static_cast<int32_t>(v);  // modular since C++20
  }
  char character() { return static_cast<char>(u8()); }
  std::string_view text(std::size_t length) {
    length = std::min(length, data_.size() - std::min(at_, data_.size()));
    const std::string_view t(reinterpret_cast<const char*>(data_.data()) + at_, length);
    at_ += length;
    return t;
  }

 private:
  std::span<const uint8_t> data_;
  std::size_t at_ = 0;
};

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "draw fuzzer: %s\n", what.c_str());
  std::abort();
}

// The model's loops belong to the harness, not to the code under test: tracing their
// comparisons and checking their accesses (each checks its own bounds) would only slow
// the runs down and guide nothing.
#define UNTRACED __attribute__((no_sanitize("coverage", "address")))

// What the Screen's cells should hold, drawn the plain way.
struct Model {
  int64_t width;
  int64_t height;
  int32_t* cells;  // width x height, row-major

  UNTRACED void put(int64_t x, int64_t y, int32_t value) {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    cells[y * width + x] = value;
  }
  void fill(int32_t value) { std::fill_n(cells, width * height, value); }
};

// The first cell where the Screen and the model differ, or -1.
UNTRACED int64_t first_difference(const Screen* screen, const Model& m) {
  const int32_t* cells = screen->cells.data();
  const auto count = static_cast<std::size_t>(m.width * m.height);
  if (screen->cells.size() != count) fault("the Screen changed its size");
  if (std::memcmp(cells, m.cells, count * sizeof *cells) == 0) return -1;
  for (int64_t i = 0; i < m.width * m.height; ++i) {
    if (cells[i] != m.cells[i]) return i;
  }
  return -1;
}

int32_t widened(char c) { return static_cast<signed char>(c); }

UNTRACED void model_text(Model& m, int32_t x, int32_t y, std::string_view text) {
  int64_t column = x;
  int64_t row = y;
  for (const char c : text) {
    if (c == '\0') return;
    if (c == '\n') {
      ++row;
      column = x;
    } else {
      m.put(column++, row, widened(c));
    }
  }
}

// Every cell whose column and row lie between the given bounds, both included.
UNTRACED void model_rect(Model& m, int64_t x1, int64_t y1, int64_t x2, int64_t y2, char c) {
  const int64_t left = std::max<int64_t>(std::min(x1, x2), 0);
  const int64_t right = std::min<int64_t>(std::max(x1, x2), m.width - 1);
  const int64_t top = std::max<int64_t>(std::min(y1, y2), 0);
  const int64_t bottom = std::min<int64_t>(std::max(y1, y2), m.height - 1);
  for (int64_t y = top; y <= bottom; ++y) {
    for (int64_t x = left; x <= right; ++x) m.put(x, y, widened(c));
  }
}

bool in_16_16(int32_t v) { return v >= -32768 && v <= 32767; }

// The line walk in 32-bit 16.16 fixed point, step by step, exactly as it is defined,
// where that arithmetic holds (for short lines, to keep the runs quick). Otherwise the
// same cells found from the other side: for every row or column of the Screen along
// the major axis, the step that reaches it.
UNTRACED void model_line(Model& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, char c) {
  const int64_t dx = x2 >= x1 ? int64_t{x2} - x1 : int64_t{x1} - x2;
  const int64_t dy = y2 >= y1 ? int64_t{y2} - y1 : int64_t{y1} - y2;
  const int32_t sx = x2 >= x1 ? 1 : -1;
  const int32_t sy = y2 >= y1 ? 1 : -1;
  if (dx == 0 && dy == 0) {
    m.put(x1, y1, widened(c));
    return;
  }
  const bool columns = dx >= dy;
  if (in_16_16(x1) && in_16_16(y1) && in_16_16(x2) && in_16_16(y2) &&
      (columns ? dy : dx) <= 32767 && (columns ? dx : dy) <= max_walk) {
    if (columns) {
      const int32_t slope = static_cast<int32_t>(dy * 65536 / dx) * sy;
      int32_t acc = y1 * 65536 + 32768;
      for (int32_t x = x1; x != x2; x += sx, acc += slope) m.put(x, acc >> 16, widened(c));
    } else {
      const int32_t slope = static_cast<int32_t>(dx * 65536 / dy) * sx;
      int32_t acc = x1 * 65536 + 32768;
      for (int32_t y = y1; y != y2; y += sy, acc += slope) m.put(acc >> 16, y, widened(c));
    }
    return;
  }
  const int64_t steps = columns ? dx : dy;
  const int64_t start = columns ? x1 : y1;
  const int64_t dir = columns ? sx : sy;
  const int64_t slope = ((columns ? dy : dx) * 65536 / steps) * (columns ? sy : sx);
  const int64_t acc_start = int64_t{columns ? y1 : x1} * 65536 + 32768;
  const int64_t size = columns ? m.width : m.height;
  for (int64_t major = 0; major < size; ++major) {
    const int64_t k = (major - start) * dir;
    if (k < 0 || k >= steps) continue;
    const int64_t minor = (acc_start + slope * k) >> 16;
    if (columns) {
      m.put(major, minor, widened(c));
    } else {
      m.put(minor, major, widened(c));
    }
  }
}

// The frame as film output defines it, from the model's cells.
UNTRACED std::string model_frame(const Model& m) {
  std::string frame(static_cast<std::size_t>(m.width * m.height), '\n');
  char* out = frame.data() + 1;
  const int32_t* cells = m.cells;
  for (int64_t y = 0; y < m.height; ++y) {
    for (int64_t x = 0; x + 1 < m.width; ++x) {
      *out++ = static_cast<char>(cells[y * m.width + x] & 0xff);
    }
    ++out;  // the newline after every row but the last, which ends the frame
  }
  return frame;
}

void check_print(Screen* screen, const Model& m) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) fault("open_memstream failed");
  const int32_t before = screen->frame_count;
  screen_print(screen, stream);
  std::fclose(stream);
  const std::string frame(buffer, size);
  std::free(buffer);
  if (frame.size() != screen_frame_size(screen)) fault("frame size differs from screen_frame_size");
  if (frame != model_frame(m)) fault("printed frame differs from the model");
  const int32_t after = before == std::numeric_limits<int32_t>::max() ? 2 : before + 1;
  if (screen->frame_count != after) fault("frame_count did not count the frame");
}

UNTRACED void number_bytes(std::vector<uint8_t>& table) {
  for (std::size_t i = 0; i < table.size(); ++i) table.data()[i] = static_cast<uint8_t>(i * 7 + 1);
}

UNTRACED int64_t wrapped(int64_t pos, int64_t count) {
  const int64_t r = pos % count;
  return r < 0 ? r + count : r;
}

void check_cursor(Bytes& in) {
  const uint8_t kind = in.u8();
  const int32_t elem_size = (kind & 1) != 0 ? 4 : 1;
  const int32_t count = in.i32();
  const int32_t pos = in.i32();
  const int32_t step = in.i32();
  const int steps = 1 + in.u8() % 16;

  TableCursor* cursor = cursor_create();
  int32_t zero = -1;
  std::memcpy(&zero, cursor_current(cursor), sizeof zero);
  if (cursor->count != 1 || cursor->pos != 0 || cursor->step != 1 || cursor->elem_size != 4 ||
      zero != 0) {
    fault("a new cursor does not have its defaults");
  }
  cursor_step(cursor);
  if (cursor->pos != 0) fault("a new cursor moved");

  const bool real_table = count >= 1 && count <= max_table;
  std::vector<uint8_t> table;
  if (real_table) {
    table.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(elem_size));
    number_bytes(table);
  }
  cursor_init(cursor, real_table ? table.data() : nullptr, elem_size, count, step);
  if (cursor->pos != 0 || cursor->count != count || cursor->step != step ||
      cursor->elem_size != elem_size) {
    fault("cursor_init did not store its values");
  }
  cursor->pos = pos;  // a position a user wrote, perhaps out of range
  int64_t expected = pos;
  for (int i = 0; i < steps; ++i) {
    cursor_step(cursor);
    if (count >= 1) expected = wrapped(expected + step, count);
    if (cursor->pos != expected) {
      fault("cursor_step: count " + std::to_string(count) + " step " + std::to_string(step) +
            " gave pos " + std::to_string(cursor->pos) + ", expected " + std::to_string(expected));
    }
    if (real_table) {
      const std::byte* at = cursor_current(cursor);
      const auto offset = at - reinterpret_cast<const std::byte*>(table.data());
      if (offset != static_cast<std::ptrdiff_t>(expected) * elem_size) {
        fault("cursor_current points elsewhere");
      }
      uint8_t element[4] = {};
      std::memcpy(element, at, static_cast<std::size_t>(elem_size));
      if (std::memcmp(element, table.data() + offset, static_cast<std::size_t>(elem_size)) != 0) {
        fault("cursor_current reads another element");
      }
    }
  }
  cursor_free(cursor);
}

// Mostly small; often a few hundred columns or rows, now and then both; now and then
// wider than 16.16 columns reach. Small Screens keep the runs quick.
void pick_size(Bytes& in, int32_t& width, int32_t& height) {
  const uint8_t flags = in.u8();
  const uint16_t w = in.u16();
  const uint16_t h = in.u16();
  width = 1 + w % small_side;
  height = 1 + h % small_side;
  if ((flags & 0x3f) == 0x3f) {
    width = wide_first + w % wide_extra;
    height = 1 + h % wide_height;
  } else if ((flags & 0x3f) == 0x3e) {
    width = 1 + w % large_side;
    height = 1 + h % large_side;
  } else if ((flags & 0x07) == 0x07) {
    width = 1 + w % large_side;
  } else if ((flags & 0x07) == 0x06) {
    height = 1 + h % large_side;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static Screen* const screen = screen_create();
  Bytes in({data, size});
  int32_t width = 0;
  int32_t height = 0;
  pick_size(in, width, height);
  screen_resize(screen, width, height);
  if (screen->width != width || screen->height != height ||
      screen->cells.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    fault("screen_resize did not give the size asked for");
  }
  // One buffer for every run: as large as the largest Screen, allocated once.
  static std::vector<int32_t> model_cells(max_cells);
  Model m{width, height, model_cells.data()};
  m.fill(32);
  if (first_difference(screen, m) >= 0) fault("a resized Screen is not all spaces");

  bool print = false;
  for (int n = 0; n < max_operations && !in.empty(); ++n) {
    switch (in.u8() % 11) {
      case 0: {
        const int32_t x = in.i32(), y = in.i32();
        const char c = in.character();
        draw_char(screen, x, y, c);
        m.put(x, y, widened(c));
        break;
      }
      case 1: {
        const int32_t x = in.i32(), y = in.i32();
        const std::string_view text = in.text(in.u8());
        draw_text(screen, x, y, text);
        model_text(m, x, y, text);
        break;
      }
      case 2: {
        const int32_t x1 = in.i32(), x2 = in.i32(), y = in.i32();
        const char c = in.character();
        draw_hline(screen, x1, x2, y, c);
        model_rect(m, x1, y, x2, y, c);
        break;
      }
      case 3: {
        const int32_t y1 = in.i32(), y2 = in.i32(), x = in.i32();
        const char c = in.character();
        draw_vline(screen, y1, y2, x, c);
        model_rect(m, x, y1, x, y2, c);
        break;
      }
      case 4: {
        const int32_t x1 = in.i32(), y1 = in.i32(), x2 = in.i32(), y2 = in.i32();
        const char c = in.character();
        fill_rect(screen, x1, y1, x2, y2, c);
        model_rect(m, x1, y1, x2, y2, c);
        break;
      }
      case 5: {
        const int32_t x1 = in.i32(), y1 = in.i32(), x2 = in.i32(), y2 = in.i32();
        const char c = in.character();
        draw_line(screen, x1, y1, x2, y2, c);
        model_line(m, x1, y1, x2, y2, c);
        break;
      }
      case 6: {
        const int32_t x1 = in.i32(), y1 = in.i32(), x2 = in.i32(), y2 = in.i32();
        draw_line(nullptr, x1, y1, x2, y2, in.character());
        break;
      }
      case 7: {
        const int32_t x = in.i32(), y = in.i32(), value = in.i32();
        screen_put(screen, x, y, value);
        m.put(x, y, value);
        break;
      }
      case 8: {
        const int32_t value = in.i32();
        screen_clear(screen, value);
        m.fill(value);
        break;
      }
      case 9:
        check_cursor(in);
        break;
      default:
        print = true;  // once, at the end: it costs a pass over every cell
        break;
    }
  }
  const int64_t i = first_difference(screen, m);
  if (i >= 0) {
    fault("cell (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ") holds " +
          std::to_string(screen->cells[static_cast<std::size_t>(i)]) + ", the model " +
          std::to_string(m.cells[i]));
  }
  if (print) check_print(screen, m);
  return 0;
}
