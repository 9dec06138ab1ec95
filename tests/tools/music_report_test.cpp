// The music report's measures on signals whose answers are known, and its reading and
// rewriting of XM files on the composer's short module.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "click_count.h"
#include "note_check.h"
#include "render_figures.h"
#include "test_files.h"
#include "xm_bytes.h"

namespace {

constexpr int rate = 44100;

// Stereo frames of one mono signal.
std::vector<std::int16_t> stereo(const std::vector<double>& mono) {
  std::vector<std::int16_t> frames;
  for (double v : mono) {
    const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    frames.insert(frames.end(), {s, s});
  }
  return frames;
}

struct Tone {
  const char* name;
  double cents;          // off the note's equal-tempered pitch
  double top_hz;         // highest harmonic kept; above half the rate they fold back
  double ramp_seconds;   // linear attack and release; 0 starts and ends at full level
  double start_phase;    // of the fundamental, in cycles
};

// A saw-like tone of A-4 (note 57) at amplitude 8000: its harmonics up to top_hz, each
// computed at its true frequency, folded back when above half the rate; held 1.5 s,
// then 0.2 s more of release, then silence.
std::vector<double> tone(const Tone& t) {
  const double f0 = 440.0 * std::pow(2.0, t.cents / 1200.0);
  const int sounding = static_cast<int>(1.7 * rate);
  std::vector<double> mono(static_cast<std::size_t>(2 * rate), 0.0);
  for (int i = 0; i < sounding; ++i) {
    const double time = static_cast<double>(i) / rate;
    double value = 0;
    for (int h = 1; h * f0 <= t.top_hz; ++h) {
      value += std::sin(2 * std::numbers::pi * h * (f0 * time + t.start_phase)) / h;
    }
    double gain = 1.0;
    if (t.ramp_seconds > 0) {
      gain = std::min({1.0, time / t.ramp_seconds, (static_cast<double>(sounding - i) / rate) / t.ramp_seconds});
    }
    mono[static_cast<std::size_t>(i)] = 8000 * gain * value;
  }
  return mono;
}

TEST(NoteCheck, CleanTone) {
  const NoteFigures f = note_check_measure(stereo(tone({"clean", 0, 10000, 0.005, 0})), rate, 1.5, 57);
  EXPECT_FALSE(f.silent);
  EXPECT_TRUE(f.ended);
  EXPECT_LT(f.off_harmonic_db, -70);
  EXPECT_NEAR(f.cents, 0, 0.5);
  EXPECT_LT(f.click_step, 0.3);
}

TEST(NoteCheck, TuningIsMeasured) {
  for (const double cents : {-25.0, -10.0, 6.0, 30.0}) {
    const NoteFigures f = note_check_measure(stereo(tone({"detuned", cents, 10000, 0.005, 0})), rate, 1.5, 57);
    EXPECT_NEAR(f.cents, cents, 0.5) << "cents=" << cents;
    EXPECT_LT(f.off_harmonic_db, -60) << "cents=" << cents;
  }
}

TEST(NoteCheck, FoldedHarmonicsAreOffHarmonic) {
  // Harmonics up to 60 kHz fold back below 22.05 kHz between the true ones.
  const NoteFigures f = note_check_measure(stereo(tone({"aliased", 0, 60000, 0.005, 0})), rate, 1.5, 57);
  EXPECT_GT(f.off_harmonic_db, -40);
  EXPECT_NEAR(f.cents, 0, 0.5);
}

TEST(NoteCheck, StartAtFullLevelIsAClick) {
  // Just past the saw's drop its value is near its peak, some 1.7 times its RMS: the
  // first sample jumps there from silence.
  const NoteFigures f = note_check_measure(stereo(tone({"abrupt", 0, 20000, 0, 0.01})), rate, 1.5, 57);
  EXPECT_GT(f.click_step, 1.5);
  EXPECT_GE(f.edge_step, f.click_step);
}

TEST(NoteCheck, BrightWaveIsNoClick) {
  // A saw with harmonics up to 20 kHz steps by more than 1.5 times its RMS wherever it
  // is held; faded in and out it has no click, though the plain edge step is as large.
  const NoteFigures f = note_check_measure(stereo(tone({"bright", 0, 20000, 0.005, 0})), rate, 1.5, 57);
  EXPECT_GT(f.wave_step, 1.5);
  EXPECT_LT(f.click_step, 0.3);
}

TEST(NoteCheck, Silence) {
  EXPECT_TRUE(note_check_measure(std::vector<std::int16_t>(static_cast<std::size_t>(4 * rate)), rate, 1.5, 57).silent);
}

// Stereo frames from two channel functions of the sample index.
template <typename Left, typename Right>
std::vector<std::int16_t> frames_of(int count, Left left, Right right) {
  std::vector<std::int16_t> frames;
  for (int i = 0; i < count; ++i) {
    frames.push_back(static_cast<std::int16_t>(std::lround(left(i))));
    frames.push_back(static_cast<std::int16_t>(std::lround(right(i))));
  }
  return frames;
}

double sine(int i, double hz, double amplitude) {
  return amplitude * std::sin(2 * std::numbers::pi * hz * i / rate);
}

TEST(RenderFigures, KnownSignals) {
  // EBU Tech 3341: a 997 Hz sine at -23 dBFS in both channels reads -23.0 LUFS.
  const double a23 = 32768 * std::pow(10.0, -23 / 20.0);
  const int ten_seconds = 10 * rate;
  RenderFigures f;
  ASSERT_TRUE(render_figures_measure(frames_of(ten_seconds, [&](int i) { return sine(i, 997, a23); },
                                               [&](int i) { return sine(i, 997, a23); }),
                                     rate, f));
  EXPECT_NEAR(f.integrated_lufs, -23.0, 0.1);
  EXPECT_NEAR(f.loudness_range_lu, 0.0, 0.1);
  EXPECT_NEAR(f.sample_peak_dbfs, -23.0, 0.05);
  EXPECT_NEAR(f.correlation, 1.0, 1e-9);
  EXPECT_EQ(f.clipped, 0u);
  EXPECT_NEAR(f.dc_left, 0, 1);
  EXPECT_LT(f.above_12k_db, -60);

  // Opposite channels, a DC offset, and clipped samples counted on both sides.
  ASSERT_TRUE(render_figures_measure(
      frames_of(ten_seconds, [&](int i) { return sine(i, 440, 8000) + 100; },
                [&](int i) { return i % 1000 == 0 ? -32768.0 : -sine(i, 440, 8000) - 100; }),
      rate, f));
  EXPECT_NEAR(f.dc_left, 100, 1);
  EXPECT_NEAR(f.dc_right, -100 - 32668.0 / 1000, 1);
  EXPECT_LT(f.correlation, -0.9);
  EXPECT_EQ(f.clipped, static_cast<std::uint64_t>(ten_seconds / 1000));

  // Equal sines at 1 kHz and 15 kHz: half the energy above 12 kHz; independent channels.
  ASSERT_TRUE(render_figures_measure(
      frames_of(ten_seconds, [&](int i) { return sine(i, 1000, 8000) + sine(i, 15000, 8000); },
                [&](int i) { return sine(i, 1300, 8000) + sine(i, 15300, 8000); }),
      rate, f));
  EXPECT_NEAR(f.above_12k_db, -3.0, 0.1);
  EXPECT_NEAR(f.correlation, 0.0, 0.01);
  EXPECT_NEAR(f.widest_lean_db, 0.0, 0.1);
  EXPECT_NEAR(f.loudest_second_half_lufs - f.loudest_first_half_lufs, 0.0, 0.1);

  // 30 s: the first 15 s at -23 dBFS, the rest 6 dB louder, leaning 4 dB right from 20 s.
  const int thirty_seconds = 30 * rate;
  auto amplitude = [&](int i) { return i < 15 * rate ? a23 : 2 * a23; };
  ASSERT_TRUE(render_figures_measure(
      frames_of(thirty_seconds, [&](int i) { return sine(i, 997, amplitude(i) * (i < 20 * rate ? 1.0 : 0.631)); },
                [&](int i) { return sine(i, 997, amplitude(i)); }),
      rate, f));
  EXPECT_NEAR(f.loudest_second_half_lufs - f.loudest_first_half_lufs, 6.0, 0.1);
  EXPECT_NEAR(f.widest_lean_db, -4.0, 0.05);
  EXPECT_NEAR(f.widest_lean_at, 20.0, 0.01);
}

TEST(XmBytes, ShortModule) {
  const std::vector<std::uint8_t> file = composer_test::read_bytes(composer_test::short_xm);
  XmLayout layout;
  std::string error;
  ASSERT_TRUE(xm_layout_read(file, layout, error)) << error;
  EXPECT_EQ(layout.channels, 4);
  ASSERT_EQ(layout.instruments.size(), 4u);
  EXPECT_EQ(layout.instruments[0].name, "lead");
  EXPECT_EQ(layout.instruments[2].name, "kick");
  EXPECT_TRUE(layout.instruments[0].sample_loops.at(layout.instruments[0].sample_of_note[72]));
  EXPECT_FALSE(layout.instruments[2].sample_loops.at(layout.instruments[2].sample_of_note[48]));

  // The held note keeps the header's settings and the instruments byte for byte (short's
  // have no vibrato of their own, which the held note turns off).
  const std::vector<std::uint8_t> held = xm_held_note(file, layout, 1, 36, 13, 20);
  XmLayout held_layout;
  ASSERT_TRUE(xm_layout_read(held, held_layout, error)) << error;
  EXPECT_EQ(held_layout.speed, layout.speed);
  EXPECT_EQ(held_layout.bpm, layout.bpm);
  EXPECT_EQ(held[64] | held[65] << 8, 1);  // song length
  EXPECT_EQ(held[70] | held[71] << 8, 1);  // patterns
  EXPECT_TRUE(std::equal(file.begin() + layout.instruments_at, file.end(), held.begin() + held_layout.instruments_at,
                         held.end()));
  // The pattern: the note and instrument on channel 1 at row 0, key off at row 13.
  const std::size_t cells = layout.header_end + 9;
  EXPECT_EQ(held[cells], 0x83);
  EXPECT_EQ(held[cells + 1], 37);
  EXPECT_EQ(held[cells + 2], 2);
  EXPECT_EQ(held[cells + 3 + 13 * 4 - 1], 0x81);
  EXPECT_EQ(held[cells + 3 + 13 * 4], 97);
}

// The held note turns off the instrument's own vibrato: vantro's lead has one.
TEST(XmBytes, HeldNoteWithoutVibrato) {
  const std::vector<std::uint8_t> file = composer_test::read_bytes(composer_test::vantro_xm);
  XmLayout layout;
  std::string error;
  ASSERT_TRUE(xm_layout_read(file, layout, error)) << error;
  const std::size_t lead = layout.instruments[0].header_at;
  ASSERT_NE(file[lead + 237], 0) << "the lead has no vibrato depth";
  const std::vector<std::uint8_t> held = xm_held_note(file, layout, 0, 60, 13, 20);
  XmLayout held_layout;
  ASSERT_TRUE(xm_layout_read(held, held_layout, error)) << error;
  const std::size_t held_lead = held_layout.instruments[0].header_at;
  for (std::size_t i = 235; i < 239; ++i) EXPECT_EQ(held[held_lead + i], 0) << "byte " << i;
  EXPECT_EQ(held[held_lead + 239], file[lead + 239]);  // the fadeout stays
}

// Reads a pattern's packed cells: 5 fields each (note, instrument, volume, effect, parameter).
std::vector<std::array<std::uint8_t, 5>> pattern_cells(const std::vector<std::uint8_t>& file, std::size_t at) {
  const std::size_t rows = file[at + 5] | file[at + 6] << 8;
  const std::size_t size = file[at + 7] | file[at + 8] << 8;
  std::vector<std::array<std::uint8_t, 5>> cells;
  for (std::size_t i = at + 9; i < at + 9 + size;) {
    std::array<std::uint8_t, 5> cell{};
    const std::uint8_t mask = file[i] & 0x80 ? file[i++] & 0x1f : 0x1f;
    for (std::size_t f = 0; f < 5; ++f) {
      if (mask & (1u << f)) cell[f] = file[i++];
    }
    cells.push_back(cell);
  }
  EXPECT_EQ(cells.size(), size == 0 ? 0 : rows * 4);
  return cells;
}

// Each channel alone: its own cells as they were, the others empty but for the
// effects that steer the song; the instruments byte for byte.
TEST(XmBytes, OneChannel) {
  std::vector<std::uint8_t> file = composer_test::read_bytes(composer_test::short_xm);
  XmLayout layout;
  std::string error;
  ASSERT_TRUE(xm_layout_read(file, layout, error)) << error;
  // A speed change on channel 4, row 0, as a raw cell in place of the packed one.
  const std::size_t pattern = layout.header_end;
  const std::vector<std::array<std::uint8_t, 5>> original = pattern_cells(file, pattern);
  ASSERT_EQ(original[3], (std::array<std::uint8_t, 5>{}));
  ASSERT_EQ(file[pattern + 9 + 3 + 3 + 3], 0x80);  // channels 1-3 of row 0 are three fields each
  const std::uint8_t speed[] = {0x98, 0x0F, 0x05};  // effect F05
  file.erase(file.begin() + static_cast<std::ptrdiff_t>(pattern + 9 + 9));
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(pattern + 9 + 9), std::begin(speed), std::end(speed));
  const std::uint32_t size = (file[pattern + 7] | file[pattern + 8] << 8) + 2;
  file[pattern + 7] = static_cast<std::uint8_t>(size);
  file[pattern + 8] = static_cast<std::uint8_t>(size >> 8);
  ASSERT_TRUE(xm_layout_read(file, layout, error)) << error;
  const std::vector<std::array<std::uint8_t, 5>> cells = pattern_cells(file, pattern);
  for (int channel = 0; channel < 4; ++channel) {
    const std::vector<std::uint8_t> alone = xm_one_channel(file, layout, channel);
    XmLayout alone_layout;
    ASSERT_TRUE(xm_layout_read(alone, alone_layout, error)) << error;
    const std::vector<std::array<std::uint8_t, 5>> kept = pattern_cells(alone, alone_layout.header_end);
    ASSERT_EQ(kept.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      std::array<std::uint8_t, 5> expected{};
      if (static_cast<int>(i % 4) == channel) expected = cells[i];
      if (cells[i][3] == 0x0F) expected = {0, 0, 0, 0x0F, cells[i][4]};
      EXPECT_EQ(kept[i], expected) << "channel " << channel << " cell " << i;
    }
    EXPECT_TRUE(std::equal(file.begin() + layout.instruments_at, file.end(),
                           alone.begin() + alone_layout.instruments_at, alone.end()));
  }
}

// Clicks: steps that stand out from their channel's steps around them.
TEST(ClickFind, Cases) {
  struct Case {
    const char* name;
    double level_dbfs;  // of a 200 Hz sine
    double cut_at;      // it stops dead here (seconds), then silence; 0 for none
    double fade_ms;     // or it fades out over this
    double second_cut;  // another cut this long after the first (seconds), 0 for none
    bool halved;        // the cut takes two samples, half the step each
    int clicks;
  };
  const Case cases[] = {
      {"sine cut dead", -12, 0.5, 0, 0, false, 1},
      {"quiet sine cut dead", -45, 0.5, 0, 0, false, 0},
      {"sine faded out over 5 ms", -12, 0.5, 5, 0, false, 0},
      {"a cut over two samples is one click", -12, 0.5, 0, 0, true, 1},
      {"two cuts 60 ms apart", -12, 0.5, 0, 0.060, false, 2},
      // Steps as large within 30 ms hide each other: neither stands out.
      {"two cuts 10 ms apart", -12, 0.5, 0, 0.010, false, 0},
  };
  for (const Case& c : cases) {
    const double amplitude = 32768 * std::pow(10.0, c.level_dbfs / 20);
    // The sine sounds until the cut, then again from the second cut's restart point
    // for a short while, so the second cut is a sine stopped dead too.
    auto value = [&](int i) {
      const double t = static_cast<double>(i) / rate;
      double gain = 0;
      if (t < c.cut_at) gain = c.fade_ms > 0 ? std::clamp((c.cut_at - t) * 1000 / c.fade_ms, 0.0, 1.0) : 1.0;
      if (c.halved && i == static_cast<int>(std::ceil(c.cut_at * rate)) - 1) gain = 0.5;
      // A quarter cycle of 200 Hz after the first cut, so the second stops at its peak.
      if (c.second_cut > 0 && t >= c.cut_at + c.second_cut - 0.00125 && t < c.cut_at + c.second_cut) gain = 1.0;
      return amplitude * gain * std::sin(2 * std::numbers::pi * 200 * (t - 0.00125));
    };
    const std::vector<Click> clicks = click_find(frames_of(rate, value, value), rate);
    EXPECT_EQ(static_cast<int>(clicks.size()), c.clicks) << c.name;
    if (!clicks.empty()) {
      EXPECT_NEAR(clicks[0].seconds, c.cut_at, 0.0001) << c.name;
    }
  }
}

TEST(XmBytes, Rejects) {
  const std::vector<std::uint8_t> file = composer_test::read_bytes(composer_test::short_xm);
  XmLayout layout;
  std::string error;
  const std::vector<std::uint8_t> not_xm(400, 0);
  EXPECT_FALSE(xm_layout_read(not_xm, layout, error));
  EXPECT_EQ(error, "not an XM module of version 0x0104");
  std::vector<std::uint8_t> old_version = file;
  old_version[58] = 0x03;
  EXPECT_FALSE(xm_layout_read(old_version, layout, error));
  // Cut in the order table, just after the patterns begin, and in the last sample's data.
  for (const std::size_t size : {std::size_t{300}, std::size_t{400}, file.size() - 1}) {
    const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(xm_layout_read(cut, layout, error)) << "size=" << size;
    EXPECT_NE(error.find("cut short"), std::string::npos) << "size=" << size << ": " << error;
  }
}

}  // namespace
