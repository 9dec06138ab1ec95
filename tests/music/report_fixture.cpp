// Writes a made-up XM module that meets every goal of the music report, so that the
// report's check is seen to pass as well as fail: 160 s in 16 patterns, six kinds of
// effects, quiet and loud sections, voices placed left, right and centre, and
// instruments of a few harmonics over long cycles, with envelopes that start and end
// them smoothly. A variant breaks one goal on purpose: short (80 s in 8 patterns), mono
// (every voice in the centre), click (notes start at full level), detuned (20 cents
// sharp), aliased (the lead's cycle cut to 32 points, which the mixer does not
// interpolate).
// Usage: report_fixture OUT.xm [short|mono|click|detuned|aliased]
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int channels = 4;
constexpr int rows = 16;
constexpr int speed = 16;  // 16 ticks at 64 BPM: 0.625 s a row, 10 s a pattern
constexpr int bpm = 64;

struct Cell {
  std::uint8_t note = 0;  // 1-based, 97 key off
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  std::uint8_t effect = 0;
  std::uint8_t parameter = 0;
};

struct Instrument {
  std::string_view name;
  int cycle;                        // points per cycle
  std::array<double, 6> harmonics;  // amplitudes of harmonics 1 to 6, in cosine phase
  std::uint8_t volume;
  std::uint8_t panning;
};

constexpr std::array<Instrument, 3> instruments = {{
    {"lead", 512, {1.0, 0.5, 0.33, 0.25, 0.2, 0.17}, 48, 0x30},
    {"bass", 2048, {1.0, 0.6, 0.4, 0.2, 0.0, 0.0}, 56, 0xd0},
    {"pad", 512, {1.0, 0.3, 0.1, 0.0, 0.0, 0.0}, 32, 0x80},
}};

void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

// The cells of pattern p: a chord on a root that moves C A F G; every other pair of
// patterns quiet.
std::array<Cell, rows * channels> pattern_cells(int p, int patterns, bool mono) {
  constexpr std::array<int, 4> roots = {0, 9, 5, 7};
  const int root = roots[static_cast<std::size_t>(p % 4)];
  const bool loud = (p / 2) % 2 == 1;
  const auto volume = static_cast<std::uint8_t>(0x10 + (loud ? 60 : 10));
  std::array<Cell, rows * channels> cells{};
  auto at = [&](int row, int channel) -> Cell& { return cells[static_cast<std::size_t>(row * channels + channel)]; };
  auto note = [](int n) { return static_cast<std::uint8_t>(n + 1); };
  constexpr std::array<int, 4> lead_steps = {0, 4, 7, 4};
  for (int beat = 0; beat < 4; ++beat) {
    at(beat * 4, 0) = {note(48 + root + lead_steps[static_cast<std::size_t>(beat)]), 1, volume, 0, 0};
  }
  at(9, 0).effect = 0x4, at(9, 0).parameter = 0x24;    // vibrato
  at(13, 0).effect = 0xa, at(13, 0).parameter = 0x02;  // volume slide down
  at(0, 1) = {note(24 + root), 2, volume, 0, 0};
  at(8, 1) = {note(24 + root + 7), 0, 0, 0x3, 0x08};    // tone portamento up a fifth
  for (int row = 0; row < 8; ++row) at(row, 2) = {0, 0, 0, 0x0, 0x47};  // arpeggio
  at(0, 2) = {note(48 + root), 3, volume, 0x0, 0x47};
  at(12, 2).note = 97;
  at(4, 3) = {note(55 + root), 3, volume, 0x8, static_cast<std::uint8_t>(mono ? 0x80 : p % 2 == 0 ? 0x20 : 0xe0)};  // panning
  at(12, 3).note = 97;
  if (p == patterns - 1) {
    for (int channel = 0; channel < channels; ++channel) at(14, channel) = {97, 0, 0, 0, 0};
  }
  return cells;
}

std::vector<std::int16_t> cycle_points(const Instrument& instrument, int cycle) {
  std::vector<std::int16_t> points(static_cast<std::size_t>(cycle));
  double sum = 0;
  for (double a : instrument.harmonics) sum += a;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double phase = 2 * std::numbers::pi * static_cast<double>(i) / cycle;
    double value = 0;
    for (std::size_t h = 0; h < instrument.harmonics.size(); ++h) {
      value += instrument.harmonics[h] * std::cos(static_cast<double>(h + 1) * phase);
    }
    points[i] = static_cast<std::int16_t>(std::lround(value / sum * 30000));
  }
  return points;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string variant = argc == 3 ? argv[2] : "";
  if (argc < 2 || argc > 3 ||
      !(variant.empty() || variant == "short" || variant == "mono" || variant == "click" ||
        variant == "detuned" || variant == "aliased")) {
    std::fprintf(stderr, "usage: report_fixture OUT.xm [short|mono|click|detuned|aliased]\n");
    return 2;
  }
  const int patterns = variant == "short" ? 8 : 16;
  const bool mono = variant == "mono";
  std::vector<std::uint8_t> out;
  put_text(out, "Extended Module: ", 17);
  put_text(out, "report fixture", 20);
  out.push_back(0x1a);
  put_text(out, "report_fixture", 20);
  put(out, 0x0104, 2);
  put(out, 276, 4);
  put(out, patterns, 2);  // song length
  put(out, 0, 2);         // restart position
  put(out, channels, 2);
  put(out, patterns, 2);
  put(out, instruments.size(), 2);
  put(out, 1, 2);  // linear frequency table
  put(out, speed, 2);
  put(out, bpm, 2);
  for (int i = 0; i < 256; ++i) out.push_back(static_cast<std::uint8_t>(i < patterns ? i : 0));

  for (int p = 0; p < patterns; ++p) {
    const auto cells = pattern_cells(p, patterns, mono);
    put(out, 9, 4);
    out.push_back(0);
    put(out, rows, 2);
    put(out, static_cast<std::uint32_t>(cells.size() * 5), 2);
    for (const Cell& cell : cells) out.insert(out.end(), {cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter});
  }

  // Volume envelope: up over 4 ticks, settle, hold (sustain point 2), then down to 0
  // over 12 ticks after key off.
  const std::uint16_t start = variant == "click" ? 64 : 0;
  const std::array<std::array<std::uint16_t, 2>, 4> envelope = {{{0, start}, {4, 64}, {10, 48}, {22, 0}}};
  for (const Instrument& instrument : instruments) {
    put(out, 263, 4);
    put_text(out, instrument.name, 22);
    out.push_back(0);
    put(out, 1, 2);
    put(out, 40, 4);
    out.insert(out.end(), 96, 0);
    for (std::size_t point = 0; point < 12; ++point) {
      put(out, point < envelope.size() ? envelope[point][0] : 0, 2);
      put(out, point < envelope.size() ? envelope[point][1] : 0, 2);
    }
    out.insert(out.end(), 48, 0);  // panning envelope
    out.insert(out.end(), {static_cast<std::uint8_t>(envelope.size()), 0, 2, 0, 0, 0, 0, 0});
    out.insert(out.end(), {1 | 2, 0});  // volume envelope on, with sustain
    out.insert(out.end(), 4, 0);        // auto-vibrato
    put(out, 0, 2);                     // fadeout
    out.insert(out.end(), 22, 0);
    // C-4 (note 48) plays the cycle at 261.63 Hz: relative note and finetune make
    // 8363 * 2^((relative + finetune / 128) / 12) = 261.63 * cycle.
    const int cycle = variant == "aliased" && instrument.name == "lead" ? 32 : instrument.cycle;
    const double sharp = variant == "detuned" ? 0.2 : 0.0;
    const double semitones = 12 * std::log2(261.6256 * cycle / 8363.0) + sharp;
    const long relative = std::lround(std::floor(semitones));
    const long finetune = std::lround((semitones - static_cast<double>(relative)) * 128);
    const std::vector<std::int16_t> points = cycle_points(instrument, cycle);
    put(out, static_cast<std::uint32_t>(points.size() * 2), 4);
    put(out, 0, 4);
    put(out, static_cast<std::uint32_t>(points.size() * 2), 4);
    out.push_back(instrument.volume);
    out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(finetune)));
    out.push_back(0x10 | 1);  // 16-bit, forward loop
    out.push_back(mono ? 0x80 : instrument.panning);
    out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(relative)));
    out.push_back(0);
    put_text(out, instrument.name, 22);
    std::int16_t previous = 0;
    for (const std::int16_t point : points) {
      put(out, static_cast<std::uint16_t>(point - previous), 2);
      previous = point;
    }
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "report_fixture: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
