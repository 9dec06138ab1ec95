#include "toolkit/cells.h"

#include <bit>
#include <cstddef>

// A processor with AVX2 runs code compiled for it; others must not reach that code.
#if defined(__x86_64__) && defined(__GNUC__)
#define CELLS_WIDE 1
#define CELLS_WIDE_TARGET [[gnu::target("avx2")]]
#else
#define CELLS_WIDE 0
#define CELLS_WIDE_TARGET
#endif

namespace {

// The loops themselves, inlined into each variant so that each is vectorised for its own
// target. Sixteen vectors a pass, so the loop's own counting costs little.
[[gnu::always_inline]] inline void fill(std::span<int32_t> cells, int32_t value) {
#pragma GCC unroll 16
  for (int32_t& cell : cells) cell = value;
}

// A cell's low-order byte is read where it lies, a byte load the compilers vectorise
// better than masking the whole cell.
[[gnu::always_inline]] inline void narrow(std::span<char> bytes, std::span<const int32_t> cells) {
  constexpr std::size_t low = std::endian::native == std::endian::little ? 0 : sizeof(int32_t) - 1;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(cells.data()) + low;
  char* out = bytes.data();
  const std::size_t size = bytes.size();
#pragma GCC unroll 4
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(in[i * sizeof(int32_t)]);
}

}  // namespace

void cells_fill_plain(std::span<int32_t> cells, int32_t value) { fill(cells, value); }

void cells_narrow_plain(std::span<char> bytes, std::span<const int32_t> cells) {
  narrow(bytes, cells);
}

bool cells_wide_available() {
#if CELLS_WIDE
  // Asked once; __builtin_cpu_init makes the answer valid also before main.
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
#else
  return false;
#endif
}

CELLS_WIDE_TARGET void cells_fill_wide(std::span<int32_t> cells, int32_t value) {
  fill(cells, value);
}

CELLS_WIDE_TARGET void cells_narrow_wide(std::span<char> bytes, std::span<const int32_t> cells) {
  narrow(bytes, cells);
}

void cells_fill(std::span<int32_t> cells, int32_t value) {
  if (cells_wide_available()) {
    cells_fill_wide(cells, value);
  } else {
    cells_fill_plain(cells, value);
  }
}

void cells_narrow(std::span<char> bytes, std::span<const int32_t> cells) {
  if (cells_wide_available()) {
    cells_narrow_wide(bytes, cells);
  } else {
    cells_narrow_plain(bytes, cells);
  }
}
