// The music report's measures on signals whose answers are known, and its reading and
// rewriting of XM files on the composer's short module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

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

  // The held note keeps the header's settings and the instruments byte for byte.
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
