// The parts of an XM file (version 0x0104) that the note check needs: where the patterns
// end and the instruments begin, each instrument's note-to-sample map and whether its
// samples loop; and a module that plays one note of an instrument, made from the bytes
// of the original.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct XmInstrument {
  std::string name;
  std::array<std::uint8_t, 96> sample_of_note{};  // note (0-based) -> sample in the instrument
  std::vector<bool> sample_loops;
  std::uint32_t header_at = 0;  // where its header starts in the file
};

struct XmLayout {
  std::uint32_t header_end = 0;       // 60 + header size: where pattern 0 starts
  std::uint32_t instruments_at = 0;   // where instrument 1 starts
  int channels = 0;
  int speed = 0;                      // ticks per row
  int bpm = 0;
  std::vector<XmInstrument> instruments;
};

// false (with the reason) if the bytes are no XM 0x0104 or are cut short.
bool xm_layout_read(std::span<const std::uint8_t> file, XmLayout& layout, std::string& error);

// A module with the original header (song length 1, one pattern) and the original
// instruments byte for byte but for their own vibrato, which is off: the note check
// measures the wave, not the performance. Its one pattern plays note (0-based) of
// instrument (0-based) on channel 1, keys it off at row off_row and runs to row rows - 1.
std::vector<std::uint8_t> xm_held_note(std::span<const std::uint8_t> file, const XmLayout& layout,
                                       int instrument, int note, int off_row, int rows);

// The module with every pattern cell of the other channels emptied, but for the
// effects that steer the song (speed and tempo, jumps, breaks, pattern loops and
// delays), so the one channel plays alone exactly as it does in the song.
// Empty when the patterns are malformed.
std::vector<std::uint8_t> xm_one_channel(std::span<const std::uint8_t> file, const XmLayout& layout, int channel);
