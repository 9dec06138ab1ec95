// The two loops that touch every cell of a frame: filling the cells with one value and
// narrowing each cell to its low-order byte.
#pragma once

#include <cstdint>
#include <span>

// Plain loops, which any compiler vectorises with the vectors every processor of its
// target has (16 bytes, 4 cells, on x86-64).
void cells_fill_plain(std::span<int32_t> cells, int32_t value);
void cells_narrow_plain(std::span<char> bytes, std::span<const int32_t> cells);

// The same loops compiled for AVX2's 32-byte vectors, 8 cells each, which most x86-64
// processors have but the target does not promise. Callable only where
// cells_wide_available() says so.
bool cells_wide_available();
void cells_fill_wide(std::span<int32_t> cells, int32_t value);
void cells_narrow_wide(std::span<char> bytes, std::span<const int32_t> cells);

// The wide loops where the processor has them, else the plain ones. bytes and cells
// have the same size; bytes[i] receives the low-order byte of cells[i].
void cells_fill(std::span<int32_t> cells, int32_t value);
void cells_narrow(std::span<char> bytes, std::span<const int32_t> cells);
