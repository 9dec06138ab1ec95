#include "toolkit/screen.h"

#include "toolkit/cells.h"

#include <limits>
#include <new>

Screen* current_screen = nullptr;

Screen* screen_create() {
  auto* screen = new Screen{};
  screen_resize(screen, 80, 25);
  current_screen = screen;
  return screen;
}

void screen_resize(Screen* screen, int32_t width, int32_t height) {
  std::vector<int32_t>().swap(screen->cells);
  std::vector<char>().swap(screen->frame);
  screen->width = 0;
  screen->height = 0;
  if (width < 1 || height < 1) return;
  const int64_t count = int64_t{width} * height;
  if (count > std::numeric_limits<int32_t>::max()) return;
  try {
    screen->cells.assign(static_cast<std::size_t>(count), 32);
    // A frame in film output has exactly as many bytes as the Screen has cells.
    screen->frame.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    std::vector<int32_t>().swap(screen->cells);
    return;
  }
  screen->width = width;
  screen->height = height;
}

// Out of line, so that callgrind counts this part of the frame on its own (make bench).
[[gnu::noinline]] void screen_clear(Screen* screen, int32_t value) {
  cells_fill(screen->cells, value);
}

void screen_put(Screen* screen, int32_t x, int32_t y, int32_t value) {
  if (x < 0 || x >= screen->width || y < 0 || y >= screen->height) return;
  screen->cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen->width) +
                static_cast<std::size_t>(x)] = value;
}

std::size_t screen_frame_size(const Screen* screen) {
  if (screen->width < 1 || screen->height < 1) return 1;
  // 1 leading newline + height * (width - 1) characters + (height - 1) newlines.
  return static_cast<std::size_t>(screen->width) * static_cast<std::size_t>(screen->height);
}

// Out of line, so that callgrind counts this part of the frame on its own (make bench).
[[gnu::noinline]] void screen_print(Screen* screen, std::FILE* stream) {
  std::vector<char>& frame = screen->frame;
  if (frame.empty()) {
    std::fputc('\n', stream);  // an empty Screen: the frame's newline alone
  } else {
    // Byte i of the frame shows cell i - 1: the opening newline shifts every row by one,
    // so the newlines fall at the multiples of the width, on the bytes of each row's
    // last cell, which is never printed.
    char* out = frame.data();
    const std::size_t size = frame.size();
    const std::size_t width = static_cast<std::size_t>(screen->width);
    cells_narrow(std::span<char>(frame).subspan(1),
                 std::span<const int32_t>(screen->cells).first(size - 1));
    for (std::size_t i = 0; i < size; i += width) out[i] = '\n';
    std::fwrite(out, 1, size, stream);
  }
  std::fflush(stream);
  // Past 2147483647 the count goes on at 2, the value of 2^31 modulo 6, so that readers
  // pacing themselves every second or third frame keep their rhythm without overflow.
  if (screen->frame_count == std::numeric_limits<int32_t>::max()) {
    screen->frame_count = static_cast<int32_t>((int64_t{1} << 31) % 6);
  } else {
    ++screen->frame_count;
  }
}
