// The composer's instruments: every note the score plays maps to a sample that
// is band-limited for the highest pitch it reaches, tuned, as long as the note
// table allows, and starts from silence; drums play at the mixing rate; the
// same score always gives the same bytes.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "score.h"
#include "synth.h"
#include "test_files.h"
#include "xm.h"

using namespace composer;
using namespace composer_test;

namespace {

// Every wave, notes from C-1 to B-7, and each effect that moves the pitch.
constexpr std::string_view many_waves = R"(channels 6
speed 6
instrument 1 low saw
instrument 2 thin pulse duty=12 bits=8
instrument 3 hollow square top=9000
instrument 4 soft triangle attack=20
instrument 5 organ additive harmonics=100,0,60,0,0,30,0,20
instrument 6 pure sine attack=0
instrument 7 clap clap length=300
instrument 8 kick kick
pattern a
C-1 01     | C-5 02 047 | E-3 03     | G-2 04     | C-6 05     | A-7 06 443
...        | ... 047    | ...        | ... 108    | ...        | ...
C-2 01     | C-7 02     | C-4 03 310 | ...        | B-7 05     | ===
...        | ...        | ...        | ...        | ...        | ...
G-1 01     | F-6 02 0CF | ...        | E-4 04     | ... E15    | C-4 07
...        | ...        | ...        | ...        | ...        | F-4 07
=== 203    | ===        | A-4 03 v40 | ===        | ===        | C-4 08
end
order a
)";

Score parse_ok(std::string_view text)
{
    auto result = parse_score(text);
    EXPECT_FALSE(result.error) << "line " << result.error->line << ": " << result.error->message;
    return result.score;
}

struct Composed {
    std::string what;
    Score score;
    std::vector<Instrument> instruments;
    std::vector<NoteUse> uses;
};

std::vector<Composed> composed()
{
    std::vector<Composed> out;
    for (const auto& [what, text] : {std::pair<std::string, std::string>{"many waves", std::string(many_waves)},
                                     {"vantro", read_text(vantro_score)},
                                     {"short", read_text(short_score)}}) {
        Score score = parse_ok(text);
        auto instruments = synthesise_score(score);
        auto uses = note_uses(score);
        out.push_back({what, std::move(score), std::move(instruments), std::move(uses)});
    }
    return out;
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// Magnitude of each harmonic 0..cycle/2 of the sample's looped cycle, an exact DFT.
std::vector<double> cycle_spectrum(const Sample& s)
{
    const int n = static_cast<int>(s.loop_length);
    std::vector<double> in(s.points.begin() + s.loop_start, s.points.begin() + s.loop_start + s.loop_length);
    std::vector<std::complex<double>> out(static_cast<std::size_t>(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> magnitude;
    for (const auto& c : out) magnitude.push_back(std::abs(c));
    return magnitude;
}

}  // namespace

TEST(Synth, NoteUsesFollowThePitchEffects)
{
    struct Case {
        const char* rows;  // one channel, speed 6; instrument 01 on the first note
        std::vector<NoteUse> uses;
    };
    constexpr double unit = 1.0 / 64.0;
    const Case cases[] = {
        {"C-4 01\n", {{1, 48, 48.0, {}}}},
        {"C-4 01\n... 047\n", {{1, 48, 55.0, {}}}},
        {"C-4 01\n... 103\n", {{1, 48, 48.0 + 3 * 4 * 5 * unit, {}}}},
        {"C-4 01\n... 103\n... 100\n", {{1, 48, 48.0 + 2 * 3 * 4 * 5 * unit, {}}}},
        {"C-4 01\n... 448\n", {{1, 48, 48.0 + 8 * 255 * 4 / 128.0 * unit, {}}}},
        {"C-4 01\n... E13\n", {{1, 48, 48.0 + 3 * 4 * unit, {}}}},
        {"C-4 01\n... 203\n... 037\n", {{1, 48, 48.0 - 3 * 4 * 5 * unit + 7, {}}}},
        {"C-4 01\n=== 037\n", {{1, 48, 55.0, {}}}},
        {"C-4 01\nE-4\n", {{1, 48, 48.0, {}}, {1, 52, 52.0, {}}}},
        {"C-4 01\nG-4 308\n", {{1, 55, 55.0, 48}, {1, 48, 55.0, {}}}},
        {"C-4 01\nA-3 308\n", {{1, 45, 48.0, 48}, {1, 48, 48.0, {}}}},
        {"C-4 01\nG-4 02\n", {{1, 48, 48.0, {}}, {2, 55, 55.0, {}}}},
        {"... 047\n", {}},
    };
    for (const auto& c : cases) {
        const std::string text =
            std::string("channels 1\ninstrument 1 a saw\ninstrument 2 b sine\npattern p\n") + c.rows + "end\norder p\n";
        const auto uses = note_uses(parse_ok(text));
        ASSERT_EQ(uses.size(), c.uses.size()) << c.rows;
        for (std::size_t i = 0; i < uses.size(); ++i) {
            EXPECT_EQ(uses[i].instrument, c.uses[i].instrument) << c.rows;
            EXPECT_EQ(uses[i].note, c.uses[i].note) << c.rows;
            EXPECT_NEAR(uses[i].top, c.uses[i].top, 1e-9) << c.rows;
            EXPECT_EQ(uses[i].slide_from, c.uses[i].slide_from) << c.rows;
        }
    }
}

// For each sample, the highest pitch any played note reaches with it: no
// harmonic of its cycle may lie at or above half the mixing rate there.
TEST(Synth, NoPartialAtOrAboveHalfTheMixingRate)
{
    for (const auto& c : composed()) {
        for (std::size_t i = 0; i < c.instruments.size(); ++i) {
            const Voice& v = c.score.instruments[i];
            if (wave_is_drum(v.wave)) continue;
            const Instrument& ins = c.instruments[i];
            for (std::size_t k = 0; k < ins.samples.size(); ++k) {
                SCOPED_TRACE(c.what + " " + v.name + " sample " + std::to_string(k));
                const Sample& s = ins.samples[k];
                double top = -1.0;
                for (const NoteUse& u : c.uses) {
                    if (u.instrument == static_cast<int>(i) + 1 && ins.note_map[static_cast<std::size_t>(u.note)] == k) {
                        top = std::max(top, u.top);
                    }
                }
                if (top < 0.0) continue;
                const auto spectrum = cycle_spectrum(s);
                const double strongest = *std::max_element(spectrum.begin(), spectrum.end());
                // Above the rounding to whole points: each bin of that noise has an RMS
                // magnitude of sqrt(cycle / 12), and its spurs stay under -90 dB at 16 bits.
                const double floor = std::max(strongest * 3e-5, 6.0 * std::sqrt(s.loop_length / 12.0));
                std::size_t highest = 0;
                for (std::size_t h = 1; h < spectrum.size(); ++h) {
                    if (spectrum[h] > floor) highest = h;
                }
                const double f0 = playback_rate(s, top) / s.loop_length;
                EXPECT_LT(static_cast<double>(highest) * f0, mix_rate / 2.0)
                    << "harmonic " << highest << " of " << f0 << " Hz";
                EXPECT_LE(spectrum[0], s.loop_length / 2.0) << "DC offset of half a step or more";
            }
        }
    }
}

// Each played note maps to a sample that sounds it in tune, whose cycle is as
// long as the note table allows at the highest pitch it reaches, and a tone
// portamento's two ends share that sample.
TEST(Synth, EveryNotePlayedIsServedInTune)
{
    for (const auto& c : composed()) {
        std::map<std::pair<int, std::size_t>, int> highest;  // (instrument, sample): the highest pitch it plays
        for (const NoteUse& u : c.uses) {
            const Voice& v = c.score.instruments[static_cast<std::size_t>(u.instrument - 1)];
            const Instrument& ins = c.instruments[static_cast<std::size_t>(u.instrument - 1)];
            SCOPED_TRACE(c.what + " " + v.name + " note " + std::to_string(u.note));
            const std::size_t k = ins.note_map[static_cast<std::size_t>(u.note)];
            ASSERT_LT(k, ins.samples.size());
            const Sample& s = ins.samples[k];
            if (u.slide_from) {
                EXPECT_EQ(ins.note_map[static_cast<std::size_t>(*u.slide_from)], k);
            }
            const int reached = static_cast<int>(std::ceil(u.top - 1e-9));
            EXPECT_LE(reached + s.relative_note, highest_table_note) << "silent at its highest pitch";
            if (wave_is_drum(v.wave)) {
                EXPECT_LT(std::abs(cents(playback_rate(s, u.note), mix_rate)), 1.0);
                continue;
            }
            EXPECT_LT(std::abs(cents(playback_rate(s, u.note) / s.loop_length, pitch_hz(u.note))), 1.0);
            highest[{u.instrument, k}] = std::max(highest[{u.instrument, k}], reached);
        }
        for (const auto& [which, reached] : highest) {
            const Sample& s = c.instruments[static_cast<std::size_t>(which.first - 1)].samples[which.second];
            if (s.loop_length > 0 && s.loop_length < 32768) {
                EXPECT_GE(reached + s.relative_note, highest_table_note - 1)
                    << c.what << " instrument " << which.first << " sample " << which.second << ": a cycle of "
                    << s.loop_length << " points is shorter than the note table allows";
            }
        }
    }
}

TEST(Synth, SamplesFitTheirDepthAndShape)
{
    for (const auto& c : composed()) {
        for (std::size_t i = 0; i < c.instruments.size(); ++i) {
            const Voice& v = c.score.instruments[i];
            SCOPED_TRACE(c.what + " " + v.name);
            const Instrument& ins = c.instruments[i];
            const int full = v.bits == 16 ? 32767 : 127;
            int peak = 0;
            for (const Sample& s : ins.samples) {
                EXPECT_EQ(s.bits, v.bits);
                ASSERT_FALSE(s.points.empty());
                for (const auto p : s.points) peak = std::max(peak, std::abs(static_cast<int>(p)));
                EXPECT_EQ(s.points.front(), 0) << "must start from silence";
                if (wave_is_drum(v.wave)) {
                    EXPECT_EQ(s.loop_length, 0u) << "must play once";
                    EXPECT_EQ(s.points.back(), 0) << "must fade to nothing";
                    continue;
                }
                EXPECT_EQ(s.loop_start + s.loop_length, s.points.size());
                EXPECT_EQ(s.loop_start % s.loop_length, 0u) << "the head must be whole cycles";
                // The attack ramp: over its first tenth the wave stays near silence.
                const double ramp = v.attack_ms / 1000.0 * playback_rate(s, s.top);
                for (std::size_t p = 0; static_cast<double>(p) < ramp / 10.0; ++p) {
                    ASSERT_LE(std::abs(s.points[p]), full / 20) << "point " << p;
                }
            }
            EXPECT_LE(peak, full);
            EXPECT_GT(peak, full / 2) << "nearly silent";
        }
    }
}

TEST(Synth, SameBytesFromTheSameScore)
{
    for (const auto& [score_path, xm_path] : {std::pair{vantro_score, vantro_xm}, std::pair{short_score, short_xm}}) {
        const Score score = parse_ok(read_text(score_path));
        const auto first = write_xm(score, synthesise_score(score));
        EXPECT_EQ(first, write_xm(score, synthesise_score(score))) << score_path;
        EXPECT_EQ(first, read_bytes(xm_path)) << xm_path << " is not what its score composes to";
    }
}

// More started notes than an instrument may have samples: the ranges widen
// until 16 samples serve them all, each note by the sample made for the
// lowest note of its range.
TEST(Synth, AtMostSixteenSamples)
{
    Voice drum;
    drum.name = "d";
    drum.wave = Wave::hat;
    drum.length_ms = 20;
    std::vector<NoteUse> uses;
    for (int note = 30; note < 60; ++note) uses.push_back({1, note, static_cast<double>(note), std::nullopt});
    const Instrument ins = synthesise(drum, uses, 125);
    ASSERT_LE(ins.samples.size(), max_samples);
    EXPECT_GE(ins.samples.size(), max_samples - 1) << "ranges wider than they need to be";
    for (const NoteUse& u : uses) {
        const Sample& s = ins.samples[ins.note_map[static_cast<std::size_t>(u.note)]];
        EXPECT_LE(s.top, u.note) << "note " << u.note;
        EXPECT_GT(s.top + 2, u.note) << "note " << u.note;
    }
}
