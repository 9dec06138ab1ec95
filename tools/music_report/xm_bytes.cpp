/*
 * Parses an XM module's layout and builds altered copies of the module for rendering.
 * xm_layout_read checks the id and version, reads channel count, speed and bpm, and walks the
 * patterns by their sizes to find where instruments start. For each instrument it records the
 * header offset, name, note-to-sample map and which samples loop. xm_held_note and xm_one_channel
 * copy byte ranges by those offsets, so the layout must come from the same file they are given.
 * xm_held_note writes a one-pattern song with a single note and key-off, and xm_one_channel mutes
 * every channel but one in every pattern.
 */
#include "xm_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

// Bytes are combined from the highest address down. Nothing is bounds-checked here, so callers
// test the file size first.
std::uint32_t read_le(std::span<const std::uint8_t> file, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | file[at + static_cast<std::size_t>(i)];
  return value;
}

// Bytes that would fall past the end of out are dropped.
void write_le(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes && at + static_cast<std::size_t>(i) < out.size(); ++i) {
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

constexpr std::string_view xm_id = "Extended Module: ";
constexpr std::uint32_t sample_header_size = 40;  // libmikmod always reads 40 bytes

}  // namespace

bool xm_layout_read(std::span<const std::uint8_t> file, XmLayout& layout, std::string& error) {
  // 80 bytes cover the fixed fields through bpm at 78.
  if (file.size() < 80 || std::memcmp(file.data(), xm_id.data(), xm_id.size()) != 0 ||
      read_le(file, 58, 2) != 0x0104) {
    error = "not an XM module of version 0x0104";
    return false;
  }
  // The header size is counted from offset 60, so header_end is where the first pattern begins.
  layout.header_end = 60 + read_le(file, 60, 4);
  layout.channels = static_cast<int>(read_le(file, 68, 2));
  const std::uint32_t patterns = read_le(file, 70, 2);
  const std::uint32_t instruments = read_le(file, 72, 2);
  layout.speed = static_cast<int>(read_le(file, 76, 2));
  layout.bpm = static_cast<int>(read_le(file, 78, 2));
  std::size_t at = layout.header_end;
  for (std::uint32_t p = 0; p < patterns; ++p) {
    if (at + 9 > file.size()) {
      error = "cut short in pattern " + std::to_string(p);
      return false;
    }
    // A pattern's length is its header length plus the packed data size at +7. The 9-byte check
    // covers both fields.
    at += read_le(file, at, 4) + read_le(file, at + 7, 2);
  }
  layout.instruments_at = static_cast<std::uint32_t>(at);
  layout.instruments.clear();
  for (std::uint32_t i = 0; i < instruments; ++i) {
    if (at + 29 > file.size()) {
      error = "cut short in instrument " + std::to_string(i + 1);
      return false;
    }
    XmInstrument instrument;
    instrument.header_at = static_cast<std::uint32_t>(at);
    const auto* name = reinterpret_cast<const char*>(file.data() + at + 4);
    // The 22-byte name need not be terminated, so strnlen caps it; trailing spaces are trimmed
    // below.
    instrument.name.assign(name, strnlen(name, 22));
    while (!instrument.name.empty() && instrument.name.back() == ' ') instrument.name.pop_back();
    const std::uint32_t size = read_le(file, at, 4);
    const std::uint32_t samples = read_le(file, at + 27, 2);
    // An instrument without samples has only its header skipped. Its map stays unset and
    // sample_loops stays empty.
    if (samples == 0) {
      layout.instruments.push_back(instrument);
      at += size;
      continue;
    }
    // The 96-byte note map is at +33, and the 40-byte sample headers follow the instrument header.
    if (at + 33 + 96 > file.size() || at + size + samples * sample_header_size > file.size()) {
      error = "cut short in instrument " + std::to_string(i + 1);
      return false;
    }
    for (std::size_t n = 0; n < 96; ++n) instrument.sample_of_note[n] = file[at + 33 + n];
    std::size_t header = at + size;
    std::size_t data = 0;
    for (std::uint32_t s = 0; s < samples; ++s, header += sample_header_size) {
      const std::uint32_t length = read_le(file, header, 4);
      const std::uint32_t loop_length = read_le(file, header + 8, 4);
      // A sample loops only if the low two bits of its type byte are set and its loop length is
      // nonzero.
      instrument.sample_loops.push_back((file[header + 14] & 3) != 0 && loop_length > 0);
      data += length;
    }
    // Sample data for all samples follows the last sample header.
    at = header + data;
    if (at > file.size()) {
      error = "cut short in the samples of instrument " + std::to_string(i + 1);
      return false;
    }
    layout.instruments.push_back(instrument);
  }
  return true;
}

std::vector<std::uint8_t> xm_held_note(std::span<const std::uint8_t> file, const XmLayout& layout,
                                       int instrument, int note, int off_row, int rows) {
  std::vector<std::uint8_t> out(file.begin(), file.begin() + layout.header_end);
  write_le(out, 64, 1, 2);   // song length
  write_le(out, 66, 0, 2);   // restart position
  write_le(out, 70, 1, 2);   // patterns
  // Clears the 256-entry order table, so the single order plays pattern 0.
  for (std::size_t i = 80; i < 80 + 256 && i < out.size(); ++i) out[i] = 0;
  // Cells packed: 0x80 | fields present; an empty cell is 0x80 alone.
  std::vector<std::uint8_t> cells;
  for (int row = 0; row < rows; ++row) {
    for (int channel = 0; channel < layout.channels; ++channel) {
      if (channel == 0 && row == 0) {
        // 0x83 marks the note and instrument fields. Both are 1-based in cells, so note 57 is
        // written as 58.
        cells.insert(cells.end(), {0x83, static_cast<std::uint8_t>(note + 1), static_cast<std::uint8_t>(instrument + 1)});
      } else if (channel == 0 && row == off_row) {
        // 97 is key-off. If off_row is 0 it is never written, because the row-0 note wins.
        cells.insert(cells.end(), {0x81, 97});
      } else {
        cells.push_back(0x80);
      }
    }
  }
  const std::size_t pattern_at = out.size();
  out.resize(pattern_at + 9);
  // Pattern header: its length of 9, packing type 0, the row count, then the packed size.
  write_le(out, pattern_at, 9, 4);
  out[pattern_at + 4] = 0;
  write_le(out, pattern_at + 5, static_cast<std::uint32_t>(rows), 2);
  write_le(out, pattern_at + 7, static_cast<std::uint32_t>(cells.size()), 2);
  out.insert(out.end(), cells.begin(), cells.end());
  const std::size_t instruments_at = out.size();
  // Instruments are copied verbatim after the new pattern, shifted by instruments_at -
  // layout.instruments_at.
  out.insert(out.end(), file.begin() + layout.instruments_at, file.end());
  // The instrument's own vibrato (type, sweep, depth, rate at byte 235 of its header).
  for (const XmInstrument& instrument : layout.instruments) {
    const std::size_t vibrato_at = instruments_at + (instrument.header_at - layout.instruments_at) + 235;
    // Only instruments with samples carry the vibrato bytes. Zeroing them leaves the held note
    // without the instrument's own vibrato.
    if (!instrument.sample_loops.empty() && vibrato_at + 4 <= out.size()) {
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(vibrato_at), 4, std::uint8_t{0});
    }
  }
  return out;
}

namespace {

struct PackedCell {
  std::array<std::uint8_t, 5> field{};  // note, instrument, volume, effect, parameter
  std::uint8_t mask = 0;                // which fields are present
};

// Position jump, pattern break, speed/tempo, pattern loop and pattern delay are kept on muted
// channels, so the one-channel copy keeps the song's order and timing.
bool steers_song(std::uint8_t effect, std::uint8_t parameter) {
  const int x = parameter >> 4;
  return effect == 0xB || effect == 0xD || effect == 0xF || (effect == 0xE && (x == 0x6 || x == 0xE));
}

}  // namespace

std::vector<std::uint8_t> xm_one_channel(std::span<const std::uint8_t> file, const XmLayout& layout, int channel) {
  std::vector<std::uint8_t> out(file.begin(), file.begin() + layout.header_end);
  const std::uint32_t patterns = read_le(file, 70, 2);
  std::size_t at = layout.header_end;
  for (std::uint32_t p = 0; p < patterns; ++p) {
    const std::uint32_t header = read_le(file, at, 4);
    const std::uint32_t rows = read_le(file, at + 5, 2);
    const std::uint32_t size = read_le(file, at + 7, 2);
    std::size_t cell_at = at + header;
    const std::size_t end = cell_at + size;
    // Any inconsistency returns an empty vector, which callers must treat as failure.
    if (end > layout.instruments_at) return {};
    std::vector<std::uint8_t> cells;
    // A packed size of 0 means an all-empty pattern, so its cells stay empty.
    for (std::uint32_t row = 0; size > 0 && row < rows; ++row) {
      for (int c = 0; c < layout.channels; ++c) {
        if (cell_at >= end) return {};
        PackedCell cell;
        // With the high bit clear, the byte is itself the note and all five fields follow.
        if (file[cell_at] & 0x80) {
          cell.mask = file[cell_at++] & 0x1f;
        } else {
          cell.mask = 0x1f;
        }
        for (std::size_t f = 0; f < 5; ++f) {
          if (!(cell.mask & (1u << f))) continue;
          if (cell_at >= end) return {};
          cell.field[f] = file[cell_at++];
        }
        if (c != channel) {
          if (steers_song(cell.field[3], cell.field[4])) {
            // Mask 0x18 keeps only the effect and parameter fields.
            cell = PackedCell{{0, 0, 0, cell.field[3], cell.field[4]}, 0x18};
          } else {
            cell = PackedCell{};
          }
        }
        cells.push_back(static_cast<std::uint8_t>(0x80 | cell.mask));
        for (std::size_t f = 0; f < 5; ++f) {
          if (cell.mask & (1u << f)) cells.push_back(cell.field[f]);
        }
      }
    }
    const std::size_t pattern_at = out.size();
    // The original pattern header is copied, and only its packed size is rewritten.
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + header));
    write_le(out, pattern_at + 7, static_cast<std::uint32_t>(cells.size()), 2);
    out.insert(out.end(), cells.begin(), cells.end());
    at = end;
  }
  // Instruments and samples are copied unchanged.
  out.insert(out.end(), file.begin() + layout.instruments_at, file.end());
  return out;
}
