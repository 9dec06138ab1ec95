#include "toolkit/cells.h"

#include <bit>
#include <cstddef>
#include <cstring>

// A processor with AVX2 runs code compiled for it; others must not reach that code.
#if defined(__x86_64__) && defined(__GNUC__)
#define CELLS_WIDE 1
#define CELLS_WIDE_TARGET [[gnu::target("avx2")]]
#include <immintrin.h>
#else
#define CELLS_WIDE 0
#define CELLS_WIDE_TARGET
#endif

namespace {

// Eight cells in one of the compiler's generic vectors, which it stores as one 32-byte
// vector where the target has them and as two 16-byte ones where it does not.
typedef int32_t CellVector __attribute__((vector_size(32)));

// The loops themselves, inlined into each variant so that each is compiled for its own
// target.

// Passes of sixteen vector stores, so that the loop's own counting costs little; written
// with vectors because the compilers vectorise and unroll a plain loop of stores each in
// its own way, sometimes not at all.
[[gnu::always_inline]] inline void fill(std::span<int32_t> cells, int32_t value) {
  const CellVector vector = CellVector{} + value;
  constexpr std::size_t lanes = sizeof(CellVector) / sizeof(int32_t);
  constexpr std::size_t pass = 16 * lanes;
  int32_t* out = cells.data();
  for (std::size_t n = cells.size() / pass; n > 0; --n, out += pass) {
    for (std::size_t k = 0; k < pass; k += lanes) std::memcpy(out + k, &vector, sizeof vector);
  }
  for (int32_t* end = cells.data() + cells.size(); out != end; ++out) *out = value;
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

#if CELLS_WIDE
CELLS_WIDE_TARGET inline __m256i low_bytes(const int32_t* cells, __m256i low) {
  return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells)), low);
}
#endif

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

// The compilers' own vectorising of the loop narrows 32 cells in thirteen vector
// instructions or more; this takes nine: each cell masked to its low byte, so that the
// two packs (32 to 16 bits, then 16 to 8) cannot saturate, and one permutation that puts
// back in order what the packs interleaved lane by lane. The last cells, fewer than 32,
// go through the loop.
CELLS_WIDE_TARGET void cells_narrow_wide(std::span<char> bytes, std::span<const int32_t> cells) {
  std::size_t i = 0;
#if CELLS_WIDE
  const __m256i low = _mm256_set1_epi32(0xff);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const std::size_t whole = bytes.size() / 32 * 32;
#pragma GCC unroll 4
  for (i = 0; i < whole; i += 32) {
    const int32_t* in = cells.data() + i;
    const __m256i first = _mm256_packus_epi32(low_bytes(in, low), low_bytes(in + 8, low));
    const __m256i second = _mm256_packus_epi32(low_bytes(in + 16, low), low_bytes(in + 24, low));
    const __m256i packed = _mm256_packus_epi16(first, second);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes.data() + i),
                        _mm256_permutevar8x32_epi32(packed, order));
  }
#endif
  narrow(bytes.subspan(i), cells.subspan(i));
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
