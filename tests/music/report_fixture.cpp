// Writes a made-up XM module that meets every goal of the music report, so that the
// report's check is seen to pass as well as fail: 160 s in 16 patterns, six kinds of
// effects, quiet and loud sections with the loudest and highest in the second half,
// voices placed left, right and centre, and instruments of a few harmonics over long
// cycles, with envelopes that start and end them slowly enough not to click, each note
// keyed off and faded before the next on its channel, and a bright hat that fades
// before the next. A variant breaks one goal on purpose: short (80 s in 8 patterns),
// mono (every voice in the centre), click (notes start at full level), detuned (20
// cents sharp), aliased (the lead's cycle cut to 32 points, which the mixer does not
// interpolate), cut (the lead's notes cut by the next, not keyed off), dark (no hat),
// lopsided (every voice on the left), flat (the second half no louder nor higher).
// Usage: report_fixture OUT.xm [short|mono|click|detuned|aliased|cut|dark|lopsided|flat]
#include <algorithm>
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
constexpr int speed = 31;  // 31 ticks at 124 BPM: 0.625 s a row, 10 s a pattern
constexpr int bpm = 124;

struct Cell {
  std::uint8_t note = 0;  // 1-based, 97 key off
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  std::uint8_t effect = 0;
  std::uint8_t parameter = 0;
};

struct Instrument {
  std::string_view name;
  int cycle;                         // points per cycle; 0: the hat, noise played once
  std::array<double, 12> harmonics;  // amplitudes of harmonics 1 to 12 (phases spread: a low crest)
  std::uint8_t volume;
  std::uint8_t panning;
};

constexpr std::array<Instrument, 4> instruments = {{
    {"lead", 512, {1.0, 0.5, 0.33, 0.25, 0.2, 0.17}, 64, 0x30},
    {"bass", 2048, {1.0, 0.5, 0.33, 0.25, 0.2, 0.17, 0.14, 0.12, 0.11, 0.1, 0.09, 0.08}, 64, 0xb4},
    {"pad", 512, {1.0, 0.3, 0.1}, 60, 0x80},
    {"hat", 0, {}, 28, 0x80},
}};
constexpr int hat_points = 26000;  // 0.59 s at C-4's 44100 Hz, less than a row

void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

struct Variant {
  bool mono = false;
  bool cut = false;
  bool dark = false;
  bool lopsided = false;
  bool flat = false;
};

// The cells of pattern p: a chord on a root that moves C A F G; every other pair of
// patterns quiet, the loud ones louder in the second half, where the lead also
// reaches an octave higher once.
std::array<Cell, rows * channels> pattern_cells(int p, int patterns, const Variant& v) {
  constexpr std::array<int, 4> roots = {0, 9, 5, 7};
  const int root = roots[static_cast<std::size_t>(p % 4)];
  const bool loud = (p / 2) % 2 == 1;
  const bool second_half = p >= patterns / 2 && !v.flat;
  const auto volume = static_cast<std::uint8_t>(0x10 + (loud ? (second_half ? 64 : 46) : 48));
  std::array<Cell, rows * channels> cells{};
  auto at = [&](int row, int channel) -> Cell& { return cells[static_cast<std::size_t>(row * channels + channel)]; };
  auto note = [](int n) { return static_cast<std::uint8_t>(n + 1); };
  constexpr std::array<int, 4> lead_steps = {0, 4, 7, 4};
  for (int beat = 0; beat < 4; ++beat) {
    const int octave = second_half && loud && p % 2 == 1 && beat == 2 ? 12 : 0;
    at(beat * 4, 0) = {note(48 + root + lead_steps[static_cast<std::size_t>(beat)] + octave), 1, volume, 0, 0};
    if (!v.cut) at(beat * 4 + 3, 0).note = 97;
  }
  at(9, 0).effect = 0x4, at(9, 0).parameter = 0x24;    // vibrato
  at(13, 0).effect = 0xa, at(13, 0).parameter = 0x02;  // volume slide down
  at(0, 1) = {note(24 + root), 2, volume, 0, 0};
  // Pitch slide up about a fifth (a tone portamento's note would restart the envelope).
  at(8, 1) = {0, 0, 0, 0x1, 0x02};
  at(9, 1) = {0, 0, 0, 0x1, 0x02};
  at(14, 1).note = 97;
  for (int row = 0; row < 8; ++row) at(row, 2) = {0, 0, 0, 0x0, 0x47};  // arpeggio
  at(0, 2) = {note(48 + root), 3, volume, 0x0, 0x47};
  at(12, 2).note = 97;
  at(4, 3) = {note(55 + root), 3, volume, 0x8, static_cast<std::uint8_t>(v.mono ? 0x80 : v.lopsided ? 0x30 : p % 2 == 0 ? 0x40 : 0xc0)};  // panning
  // ... and sweeps to the other side (the volume column's panning slide, 1 a tick).
  for (int row = 5; row < 9; ++row) at(row, 3).volume = v.mono || v.lopsided ? 0 : p % 2 == 0 ? 0xe1 : 0xd1;
  at(12, 3).note = 97;
  if (!v.dark) {
    for (const int row : {0, 1, 2, 3, 14, 15}) {
      at(row, 3) = {note(48), 4, 0, 0x8, static_cast<std::uint8_t>(v.mono ? 0x80 : v.lopsided ? 0x30 : row % 2 == 0 ? 0x40 : 0xc0)};
    }
  }
  if (p == patterns - 1) {
    for (int channel = 0; channel < channels; ++channel) at(15, channel) = {97, 0, 0, 0, 0};
  }
  return cells;
}

// The hat: white noise above about 8 kHz (differences of differences), fading out
// over its length.
std::vector<std::int16_t> hat_samples() {
  std::vector<std::int16_t> points(hat_points);
  std::uint32_t state = 0x2545F491u;
  double a = 0;
  double b = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double n = static_cast<double>(state) / 2147483648.0 - 1.0;
    const double high = n - 2 * a + b;
    b = a;
    a = n;
    const double left = 1.0 - static_cast<double>(i) / hat_points;
    points[i] = static_cast<std::int16_t>(std::lround(std::clamp(high * 9000 * left, -32000.0, 32000.0)));
  }
  return points;
}

std::vector<std::int16_t> cycle_points(const Instrument& instrument, int cycle) {
  std::vector<double> values(static_cast<std::size_t>(cycle));
  double peak = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double phase = 2 * std::numbers::pi * static_cast<double>(i) / cycle;
    for (std::size_t h = 0; h < instrument.harmonics.size(); ++h) {
      const double k = static_cast<double>(h + 1);
      values[i] += instrument.harmonics[h] * std::cos(k * phase + std::numbers::pi * k * k / 12);
    }
    peak = std::max(peak, std::abs(values[i]));
  }
  std::vector<std::int16_t> points(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) points[i] = static_cast<std::int16_t>(std::lround(values[i] / peak * 30000));
  return points;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string variant = argc == 3 ? argv[2] : "";
  constexpr std::array<std::string_view, 10> variants = {"",        "short", "mono", "click", "detuned",
                                                          "aliased", "cut",   "dark", "lopsided", "flat"};
  if (argc < 2 || argc > 3 || std::find(variants.begin(), variants.end(), variant) == variants.end()) {
    std::fprintf(stderr, "usage: report_fixture OUT.xm [short|mono|click|detuned|aliased|cut|dark|lopsided|flat]\n");
    return 2;
  }
  const int patterns = variant == "short" ? 8 : 16;
  const Variant v{variant == "mono", variant == "cut", variant == "dark", variant == "lopsided", variant == "flat"};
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
    const auto cells = pattern_cells(p, patterns, v);
    put(out, 9, 4);
    out.push_back(0);
    put(out, rows, 2);
    put(out, static_cast<std::uint32_t>(cells.size() * 5), 2);
    for (const Cell& cell : cells) out.insert(out.end(), {cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter});
  }

  // Volume envelope: up and down by at most a tenth a tick, steps smaller than the
  // waves' own: doubling every 10 ticks up to 48 (sustain point 6), then halving every
  // 10 ticks after key off, while the fadeout takes it to silence in 32.
  const std::uint16_t start = variant == "click" ? 64 : 0;
  const std::array<std::array<std::uint16_t, 2>, 11> envelope = {{{0, start}, {4, 2}, {14, 4}, {24, 8}, {34, 16},
                                                                   {44, 32}, {52, 48}, {62, 24}, {72, 12},
                                                                   {82, 6}, {92, 3}}};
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
    out.insert(out.end(), {static_cast<std::uint8_t>(envelope.size()), 0, 6, 0, 0, 0, 0, 0});
    // Volume envelope on, with sustain; the hat has none: it fades in its sample.
    out.insert(out.end(), {static_cast<std::uint8_t>(instrument.cycle == 0 ? 0 : 1 | 2), 0});
    out.insert(out.end(), 4, 0);        // auto-vibrato
    put(out, 1040, 2);                  // fadeout
    out.insert(out.end(), 22, 0);
    // C-4 (note 48) plays the cycle at 261.63 Hz: relative note and finetune make
    // 8363 * 2^((relative + finetune / 128) / 12) = 261.63 * cycle.
    // The hat plays at 44100 Hz at C-4: 8363 * 2^(relative + finetune / 128) / 12 = 44100.
    const int cycle = variant == "aliased" && instrument.name == "lead" ? 32 : instrument.cycle;
    const double sharp = variant == "detuned" ? 0.2 : 0.0;
    const double semitones = cycle == 0 ? 12 * std::log2(44100 / 8363.0) : 12 * std::log2(261.6256 * cycle / 8363.0) + sharp;
    const long relative = std::lround(std::floor(semitones));
    const long finetune = std::lround((semitones - static_cast<double>(relative)) * 128);
    const std::vector<std::int16_t> points = cycle == 0 ? hat_samples() : cycle_points(instrument, cycle);
    put(out, static_cast<std::uint32_t>(points.size() * 2), 4);
    put(out, 0, 4);
    put(out, cycle == 0 ? 0 : static_cast<std::uint32_t>(points.size() * 2), 4);
    out.push_back(instrument.volume);
    out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(finetune)));
    out.push_back(cycle == 0 ? 0x10 : 0x10 | 1);  // 16-bit; the tones loop forward
    out.push_back(v.mono ? 0x80 : v.lopsided ? 0x30 : instrument.panning);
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
