#include "toolkit/cells.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace {

// Both forms of each loop, so that the plain one is tested on processors with AVX2 too.
struct Loops {
  const char* name;
  void (*fill)(std::span<int32_t>, int32_t);
  void (*narrow)(std::span<char>, std::span<const int32_t>);
};

std::vector<Loops> available_loops() {
  std::vector<Loops> loops{{"plain", cells_fill_plain, cells_narrow_plain}};
  if (cells_wide_available()) loops.push_back({"wide", cells_fill_wide, cells_narrow_wide});
  return loops;
}

// Lengths around the vector widths and the unrolled passes, so that every loop's main
// part and its remainder run.
constexpr std::size_t kLengths[] = {0, 1, 3, 4, 7, 8, 9, 31, 32, 33, 127, 128, 129, 1000, 2053};

TEST(Cells, FillSetsEveryCellAndNothingBeyond) {
  for (const Loops& loops : available_loops()) {
    for (std::size_t length : kLengths) {
      // One guard cell on each side.
      std::vector<int32_t> cells(length + 2, 7);
      loops.fill(std::span<int32_t>(cells).subspan(1, length), -123456);
      std::vector<int32_t> expected(length + 2, -123456);
      expected.front() = 7;
      expected.back() = 7;
      EXPECT_EQ(cells, expected) << loops.name << ", length " << length;
    }
  }
}

TEST(Cells, NarrowKeepsTheLowOrderByteOfEachCell) {
  // Values whose other bytes differ from their low one, signed and unsigned.
  constexpr int32_t kValues[] = {32, 321, -56, -1, 255, 256, std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max(), 0x12345678, -0x7f7f7f81};
  for (const Loops& loops : available_loops()) {
    for (std::size_t length : kLengths) {
      std::vector<int32_t> cells(length);
      for (std::size_t i = 0; i < length; ++i) {
        // Wraps around in unsigned arithmetic, which the conversion back keeps (C++20).
        const auto value = static_cast<uint32_t>(kValues[(i * 7) % std::size(kValues)]);
        cells[i] = static_cast<int32_t>(value + i % 5);
      }
      std::vector<char> bytes(length + 2, '!');
      loops.narrow(std::span<char>(bytes).subspan(1, length), cells);
      std::vector<char> expected(length + 2, '!');
      for (std::size_t i = 0; i < length; ++i) {
        expected[i + 1] = static_cast<char>(static_cast<uint32_t>(cells[i]) & 0xffu);
      }
      EXPECT_EQ(bytes, expected) << loops.name << ", length " << length;
    }
  }
}

}  // namespace
