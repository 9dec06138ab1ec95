/*
 * Tests for the composer: parsing text scores, synthesising their instruments, writing XM modules,
 * delta-coding samples, finding clicks at note cuts, and measuring song length. Most tests build a
 * small score inline, run it through parse_score and then synthesise_score, write_xm, click_check
 * or song_duration, and compare the result with hand-worked numbers or bytes. The helpers read
 * little-endian fields straight out of the written bytes. check_layout walks a whole module from
 * the header to the last sample byte, decoding packed patterns with unpack so they can be compared
 * with the parsed cells. Some tests read the scores and modules the build produced, through
 * test_files.h.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "click_check.h"
#include "score.h"
#include "synth.h"
#include "test_files.h"
#include "xm.h"

using namespace composer;
using namespace composer_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts the byte at `at` low and the byte at `at + 1` high, so 0x14, 0x01 reads as 0x0114 = 276.
// The span index is not range-checked, so callers assert the size first.
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

// Joins two 16-bit halves with the upper half shifted up 16 bits, so 0x14, 0x01, 0x00, 0x00 reads
// as 276.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
{
    return le16(b, at) | (le16(b, at + 2) << 16);
}

// Copies n raw bytes, NULs included, which lets a test compare a zero-padded name field exactly.
std::string text_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t n)
{
    return {b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

// gtest evaluates the streamed message only when the expectation fails, so error is dereferenced
// only when it is set. The score is returned either way, so the calling test goes on with whatever
// the parser produced.
Score parse_ok(std::string_view text)
{
    auto result = parse_score(text);
    EXPECT_FALSE(result.error) << "line " << result.error->line << ": " << result.error->message;
    return result.score;
}

// The module is built from the score together with the instruments synthesised from that same
// score.
Bytes module_of(const Score& score) { return write_xm(score, synthesise_score(score)); }

// Reads packed pattern data back into cells the way the XM loader does;
// nullopt if a cell runs past the data or bytes are left over.
std::optional<std::vector<Cell>> unpack(std::span<const std::uint8_t> data, std::size_t count)
{
    std::vector<Cell> cells;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (at >= data.size()) return std::nullopt;
        std::uint8_t f[5] = {};
        // A set high bit marks a packed cell. Bits 0 to 4 of this mask byte say which of the five
        // fields follow, and any field left out stays 0. For example, 0x83 58 3 gives note 58 and
        // instrument 3.
        if (data[at] & 0x80) {
            const std::uint8_t mask = data[at++];
            for (int k = 0; k < 5; ++k) {
                if (!(mask & (1 << k))) continue;
                if (at >= data.size()) return std::nullopt;
                f[k] = data[at++];
            }
        } else {
            // Without the high bit, the first byte is the note itself and all five fields are
            // stored raw.
            if (at + 5 > data.size()) return std::nullopt;
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), 5, f);
            at += 5;
        }
        cells.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
    // Leftover bytes mean the size field claims more data than the cells use.
    if (at != data.size()) return std::nullopt;
    return cells;
}

// Walks a whole module: each pattern's size field must match its packed
// bytes, each instrument and sample header must sit where the loader looks,
// and the last sample must end exactly at the end of the file. The patterns
// read back must be the score's.
void check_layout(const Bytes& xm, const Score& score)
{
    // 336 is the 60 bytes before the header-size field plus the 276 that field holds in these
    // modules: 80 bytes of fixed fields followed by a 256-entry order table.
    ASSERT_GE(xm.size(), 336u);
    // The header size is counted from offset 60, so the first pattern begins at 60 + 276 = 336.
    std::size_t at = 60 + le32(xm, 60);
    ASSERT_EQ(le16(xm, 70), score.patterns.size());
    for (const Pattern& p : score.patterns) {
        // Each pattern header is 9 bytes: a 4-byte header length, a packing-type byte, a 2-byte
        // row count and the 2-byte size of the packed data that follows.
        ASSERT_LE(at + 9, xm.size()) << p.name;
        EXPECT_EQ(le32(xm, at), 9u) << p.name;
        EXPECT_EQ(xm[at + 4], 0) << p.name;
        EXPECT_EQ(le16(xm, at + 5), static_cast<std::uint32_t>(p.rows)) << p.name;
        const std::size_t size = le16(xm, at + 7);
        ASSERT_LE(at + 9 + size, xm.size()) << p.name;
        // A pattern holds rows times channels cells, row by row.
        const auto cells = unpack(std::span(xm).subspan(at + 9, size),
                                  static_cast<std::size_t>(p.rows * score.channels));
        ASSERT_TRUE(cells) << "pattern " << p.name << ": size field does not match its data";
        EXPECT_EQ(*cells, p.cells) << p.name;
        at += 9 + size;
    }
    ASSERT_EQ(le16(xm, 72), score.instruments.size());
    for (const Voice& v : score.instruments) {
        // Each instrument header is followed by all of its sample headers back to back, and then
        // by all of their sample data in the same order.
        ASSERT_LE(at + xm_instrument_size, xm.size()) << v.name;
        EXPECT_EQ(le32(xm, at), xm_instrument_size) << v.name;
        EXPECT_EQ(text_at(xm, at + 4, v.name.size()), v.name);
        // The sample count sits at +27, the sample header size at +29, and a 96-entry
        // note-to-sample map starts at +33. Each entry must index one of this instrument's
        // samples.
        const std::uint32_t count = le16(xm, at + 27);
        ASSERT_GE(count, 1u) << v.name;
        ASSERT_LE(count, 16u) << v.name;
        EXPECT_EQ(le32(xm, at + 29), xm_sample_header_size) << v.name;
        for (std::size_t note = 0; note < 96; ++note) {
            EXPECT_LT(xm[at + 33 + note], count) << v.name << ": note " << note << " maps to no sample";
        }
        // Fadeout at +239 is checked only when the voice sets one.
        if (v.fadeout) {
            EXPECT_EQ(le16(xm, at + 239), static_cast<std::uint32_t>(*v.fadeout)) << v.name;
        }
        // The four vibrato bytes at +235 to +238 are type, sweep, depth and rate, in the order the
        // score gives them.
        const std::uint8_t vibrato[4] = {xm[at + 235], xm[at + 236], xm[at + 237], xm[at + 238]};
        EXPECT_EQ(vibrato[0], v.vibrato.type) << v.name;
        EXPECT_EQ(vibrato[1], v.vibrato.sweep) << v.name;
        EXPECT_EQ(vibrato[2], v.vibrato.depth) << v.name;
        EXPECT_EQ(vibrato[3], v.vibrato.rate) << v.name;
        std::size_t header = at + xm_instrument_size;
        // Sample data begins only after all count sample headers.
        std::size_t data = header + count * xm_sample_header_size;
        ASSERT_LE(data, xm.size()) << v.name;
        for (std::uint32_t i = 0; i < count; ++i, header += xm_sample_header_size) {
            // A sample header holds its length at +0, loop start at +4, loop length at +8 and
            // volume at +12. A loop must fit inside the sample.
            const std::uint32_t length = le32(xm, header);
            EXPECT_LE(le32(xm, header + 4) + le32(xm, header + 8), length) << v.name << ": loop past the end";
            EXPECT_EQ(xm[header + 12], v.volume) << v.name;
            // Length is counted in bytes of stored data, so the data offset advances by it
            // directly.
            data += length;
        }
        // The next instrument starts right after this instrument's last sample data.
        at = data;
    }
    EXPECT_EQ(at, xm.size()) << "bytes after the last sample, or a sample cut short";
}

// No channels line, so the score gets 4 channels (HeaderFields expects 4). It has one instrument
// and two one-row patterns, and the order a b a gives a song length of 3.
constexpr std::string_view two_patterns = R"(title header check
speed 5
bpm 140
instrument 1 beep pulse
pattern a
C-4 01 | ... | ... | ...
end
pattern b
... | ... | ... | ===
end
order a b a
)";

}  // namespace

TEST(XmWriter, HeaderFields)
{
    const Bytes xm = module_of(parse_ok(two_patterns));
    ASSERT_GE(xm.size(), 336u);
    EXPECT_EQ(text_at(xm, 0, 17), "Extended Module: ");
    // The 12-character title is padded with NULs up to its 20-byte field.
    EXPECT_EQ(text_at(xm, 17, 20), std::string("header check") + std::string(8, '\0'));
    EXPECT_EQ(xm[37], 0x1A);
    // The tracker name is padded with spaces, unlike the title.
    EXPECT_EQ(text_at(xm, 38, 20), "composer            ");
    // Version bytes stored little-endian: 0x04 low and 0x01 high.
    EXPECT_EQ(xm[58], 0x04);
    EXPECT_EQ(xm[59], 0x01);
    EXPECT_EQ(le32(xm, 60), 276u);
    EXPECT_EQ(le16(xm, 64), 3u) << "song length";
    EXPECT_EQ(le16(xm, 66), 0u) << "restart position";
    EXPECT_EQ(le16(xm, 68), 4u) << "channels";
    EXPECT_EQ(le16(xm, 70), 2u) << "patterns";
    EXPECT_EQ(le16(xm, 72), 1u) << "instruments";
    EXPECT_EQ(le16(xm, 74), 1u) << "linear frequency table";
    EXPECT_EQ(le16(xm, 76), 5u) << "speed";
    EXPECT_EQ(le16(xm, 78), 140u) << "bpm";
    // The order a b a is stored as pattern indices 0, 1, 0, in the order patterns are defined.
    EXPECT_EQ(xm[80], 0);
    EXPECT_EQ(xm[81], 1);
    EXPECT_EQ(xm[82], 0);
    EXPECT_TRUE(std::all_of(xm.begin() + 83, xm.begin() + 336, [](std::uint8_t b) { return b == 0; }))
        << "unused order entries must be 0";
}

TEST(XmWriter, LayoutOfWrittenModules)
{
    // Parsed twice so the score being compared does not share anything with the one that produced
    // the bytes.
    check_layout(module_of(parse_ok(two_patterns)), parse_ok(two_patterns));
}

// The modules the build wrote, against the scores they came from.
TEST(XmWriter, LayoutOfBuiltModules)
{
    // The paths come from test_files.h. Each pair is a score and the module built from it.
    for (const auto& [score_path, xm_path] : {std::pair{vantro_score, vantro_xm}, std::pair{short_score, short_xm}}) {
        SCOPED_TRACE(xm_path);
        const Bytes xm = read_bytes(xm_path);
        const Score score = parse_ok(read_text(score_path));
        ASSERT_FALSE(xm.empty());
        // Song length must equal the number of order entries in the score.
        EXPECT_EQ(le16(xm, 64), score.order.size());
        EXPECT_EQ(le16(xm, 68), 4u);
        check_layout(xm, score);
    }
}

TEST(XmWriter, PackedCells)
{
    struct Case {
        const char* what;
        Cell cell;
        Bytes bytes;
    };
    // Mask bits: 0x01 note, 0x02 instrument, 0x04 volume, 0x08 effect type, 0x10 parameter. Zero
    // fields are left out, so an empty cell is just 0x80. An effect of type 0 with a non-zero
    // parameter sets only 0x10. A cell with all five fields set gains nothing from packing and is
    // written as 5 raw bytes. Key-off is written as note 97.
    const Case cases[] = {
        {"empty", {}, {0x80}},
        {"note only", {49, 0, 0, 0, 0}, {0x81, 49}},
        {"key off", {note_off, 0, 0, 0, 0}, {0x81, 97}},
        {"note and instrument", {58, 3, 0, 0, 0}, {0x83, 58, 3}},
        {"arpeggio keeps type 0 implicit", {0, 0, 0, 0, 0x37}, {0x90, 0x37}},
        {"volume and effect type", {0, 0, 0x50, 0xC, 0}, {0x8C, 0x50, 0x0C}},
        {"all five fields go raw", {49, 1, 0x40, 0xA, 0x0F}, {49, 1, 0x40, 0x0A, 0x0F}},
    };
    for (const auto& c : cases) {
        // A one-row, two-channel pattern, so every expected byte string ends with the empty second
        // cell.
        Pattern p{"one", 1, {c.cell, {}}};
        Bytes expected = c.bytes;
        expected.push_back(0x80);  // the second channel, empty
        EXPECT_EQ(pack_pattern(p, 2), expected) << c.what;
    }
}

TEST(XmWriter, DeltaCoding)
{
    struct Case {
        int bits;
        std::vector<std::int16_t> points;
        Bytes bytes;
    };
    // Each value is the difference from the previous point, starting from 0, wrapped to the sample
    // width. Second case: 127, then -128 - 127 = -255, which wraps to 1, then 127 + 128 = 255 =
    // 0xFF. In the 16-bit case the words are little-endian: 0x7FFF, then -65535 wrapped to 0x0001,
    // then 1 + 32768 = 0x8001.
    const Case cases[] = {
        {8, {0, 100, -100}, {0x00, 0x64, 0x38}},  // 100 - (-100) wraps modulo 256
        {8, {127, -128, 127}, {0x7F, 0x01, 0xFF}},
        {16, {0x7FFF, -0x8000, 1}, {0xFF, 0x7F, 0x01, 0x00, 0x01, 0x80}},
        {16, {-2, -2}, {0xFE, 0xFF, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        // Checked both ways, so encode and decode must be exact inverses on these values.
        EXPECT_EQ(delta_encode(c.points, c.bits), c.bytes) << c.bits << " bits";
        EXPECT_EQ(delta_decode(c.bytes, c.bits), c.points) << c.bits << " bits";
    }
}

TEST(XmWriter, DeltaRoundTripOfEverySynthesisedSample)
{
    const Score score = parse_ok(read_text(vantro_score));
    for (const Instrument& ins : synthesise_score(score)) {
        for (const Sample& s : ins.samples) {
            const auto bytes = delta_encode(s.points, s.bits);
            // Stored size is one byte per point for 8-bit samples and two for 16-bit.
            EXPECT_EQ(bytes.size(), s.points.size() * (s.bits == 16 ? 2u : 1u));
            EXPECT_EQ(delta_decode(bytes, s.bits), s.points);
        }
    }
}

TEST(ScoreParser, CellTokens)
{
    struct Case {
        const char* cell;
        Cell expected;
    };
    // Notes count up from C-0 = 1 in steps of 12 per octave: C-4 = 1 + 48 = 49, A-4 = 58, C#5 = 62
    // and B-7 = 96, the highest. vNN is decimal and stored as 0x10 + NN. Effect letters past F
    // continue from A = 10, so K = 20 and Z = 35. A letter plus one hex digit fills the volume
    // column as a fixed high nibble plus that digit: - 0x60, + 0x70, D 0x80, U 0x90, S 0xA0, V
    // 0xB0, P 0xC0, L 0xD0, R 0xE0, M 0xF0. Tokens may come in any order.
    const Case cases[] = {
        {"...", {}},
        {"===", {note_off, 0, 0, 0, 0}},
        {"C-0", {1, 0, 0, 0, 0}},
        {"C-4 01", {49, 1, 0, 0, 0}},
        {"A-4", {58, 0, 0, 0, 0}},
        {"C#5", {62, 0, 0, 0, 0}},
        {"B-7", {96, 0, 0, 0, 0}},
        {"C-4 01 v40 A0F", {49, 1, 0x10 + 40, 0xA, 0x0F}},
        {"v00", {0, 0, 0x10, 0, 0}},
        {"v64", {0, 0, 0x50, 0, 0}},
        {"... 037", {0, 0, 0, 0, 0x37}},
        {"EC3", {0, 0, 0, 0xE, 0xC3}},
        {"K05", {0, 0, 0, 20, 0x05}},
        {"Z00", {0, 0, 0, 35, 0x00}},
        {"01 C-4", {49, 1, 0, 0, 0}},
        {"-3", {0, 0, 0x63, 0, 0}},
        {"+F", {0, 0, 0x7F, 0, 0}},
        {"D1", {0, 0, 0x81, 0, 0}},
        {"U2", {0, 0, 0x92, 0, 0}},
        {"S4", {0, 0, 0xA4, 0, 0}},
        {"V6", {0, 0, 0xB6, 0, 0}},
        {"C-4 01 P0 443", {49, 1, 0xC0, 4, 0x43}},
        {"PF", {0, 0, 0xCF, 0, 0}},
        {"L2", {0, 0, 0xD2, 0, 0}},
        {"R2", {0, 0, 0xE2, 0, 0}},
        {"E-5 M8", {65, 0, 0xF8, 0, 0}},
    };
    for (const auto& c : cases) {
        // Each token is parsed twice. Followed by " |" it makes two cells on a one-channel row,
        // which must be rejected. Alone, it must give exactly the expected cell.
        const std::string text = std::string("channels 1\ninstrument 1 x sine\npattern p\n") + c.cell +
                                 " |\nend\norder p\n";
        const auto result = parse_score(text);
        ASSERT_TRUE(result.error) << "'" << c.cell << "' with a second cell on a 1-channel row";
        const auto good = parse_score(std::string("channels 1\ninstrument 1 x sine\npattern p\n") + c.cell +
                                      "\nend\norder p\n");
        ASSERT_FALSE(good.error) << "'" << c.cell << "': " << good.error->message;
        ASSERT_EQ(good.score.patterns[0].cells.size(), 1u);
        EXPECT_EQ(good.score.patterns[0].cells[0], c.expected) << "'" << c.cell << "'";
    }
}

TEST(ScoreParser, ErrorsNameTheLine)
{
    struct Case {
        const char* text;
        int line;
        const char* says;
    };
    // Line numbers start at 1. Errors found only once a block or the file is over point at a
    // chosen line: a missing 'end' names the pattern line, and a missing order line names the last
    // line. Texts without a channels line expect 4 cells per row. An instrument used before it is
    // defined fails where it is used.
    const Case cases[] = {
        {"title t\nloudness 3\n", 2, "unknown keyword"},
        {"speed 0\n", 1, "speed must be 1..31"},
        {"speed fast\n", 1, "speed must be a number"},
        {"bpm 300\n", 1, "bpm must be 32..255"},
        {"bpm\n", 1, "exactly one value"},
        {"instrument 2 x sine\n", 1, "out of sequence"},
        {"instrument 1 x organ\n", 1, "unknown wave"},
        {"instrument 1 x additive\n", 1, "harmonics= goes with the additive wave"},
        {"instrument 1 x saw harmonics=100,50\n", 1, "harmonics= goes with the additive wave"},
        {"instrument 1 x additive harmonics=0,0\n", 1, "all 0"},
        {"instrument 1 x additive harmonics=100,101\n", 1, "harmonic weight must be 0..100"},
        {"instrument 1 x additive harmonics=100,,50\n", 1, "harmonic weight must be a number"},
        {"instrument 1 x saw top=500\n", 1, "top must be 1000..20000"},
        {"instrument 1 x saw attack=-1\n", 1, "attack must be 0..200"},
        {"instrument 1 x saw release=ms\n", 1, "release must be a number"},
        {"instrument 1 x pulse duty=0\n", 1, "duty must be 1..99"},
        {"instrument 1 x pulse bits=12\n", 1, "bits must be 8 or 16"},
        {"instrument 1 x pulse colour=red\n", 1, "unknown instrument setting"},
        {"instrument 1 x pulse env=0:64,0:10\n", 1, "rise"},
        {"instrument 1 x pulse env=5:64,9:10\n", 1, "start at 0"},
        {"instrument 1 x pulse env=0:65,9:10\n", 1, "envelope value must be 0..64"},
        {"instrument 1 x pulse env=0:64\n", 1, "at least 2 points"},
        {"instrument 1 x pulse env=0:64,4:32 sustain=2\n", 1, "sustain point 2"},
        {"instrument 1 x pulse vibrato=3:40:5\n", 1, "type:sweep:depth:rate"},
        {"instrument 1 x pulse vibrato=3:40:16:8\n", 1, "vibrato depth must be 0..15"},
        {"instrument 1 x pulse vibrato=4:40:5:8\n", 1, "vibrato type must be 0..3"},
        {"instrument 1 x pulse bright=16000\n", 1, "bright= and darken= go together"},
        {"instrument 1 x sine\npattern p\nC-4 01 | ... | ...\nend\n", 3, "3 cells, expected 4"},
        {"instrument 1 x sine\npattern p\n... | ... | ... | ... | ...\nend\n", 3, "more than 4 cells"},
        {"instrument 1 x sine\npattern p\nH-4 | | |\nend\n", 3, "cannot read cell token 'H-4'"},
        {"instrument 1 x sine\npattern p\nE#4 | | |\nend\n", 3, "'E#4'"},
        {"instrument 1 x sine\npattern p\nC-8 | | |\nend\n", 3, "'C-8'"},
        {"instrument 1 x sine\npattern p\nA0G | | |\nend\n", 3, "'A0G'"},
        {"instrument 1 x sine\npattern p\nv65 | | |\nend\n", 3, "volume must be 0..64"},
        {"instrument 1 x sine\npattern p\nv40 P8 | | |\nend\n", 3, "two tokens of the same kind at 'P8'"},
        {"instrument 1 x sine\npattern p\nPG | | |\nend\n", 3, "'PG'"},
        {"instrument 1 x sine\npattern p\nX3 | | |\nend\n", 3, "'X3'"},
        {"instrument 1 x sine\npattern p\n| | C-4 D-4 |\nend\n", 3, "two tokens of the same kind"},
        {"instrument 1 x sine\npattern p\n| 02 | |\nend\n", 3, "instrument 02 is not defined"},
        {"pattern p\nC-4 01 | | |\nend\ninstrument 1 x sine\n", 2, "instrument 01 is not defined"},
        {"instrument 1 x sine\n\npattern p\n| | |\n", 3, "has no 'end'"},
        {"instrument 1 x sine\npattern p\nend\n", 3, "has no rows"},
        {"instrument 1 x sine\npattern p\n| | |\nend\npattern p\n", 5, "defined twice"},
        {"instrument 1 x sine\npattern p\n| | |\nend\nchannels 2\n", 5, "before the first pattern"},
        {"instrument 1 x sine\npattern p\n| | |\nend\norder p q\n", 5, "unknown pattern 'q'"},
        {"instrument 1 x sine\npattern p\n| | |\nend\norder p\norder p\n", 6, "second order line"},
        {"instrument 1 x sine\npattern p\n| | |\nend\n", 4, "no order line"},
        {"pattern p\n... | | |\nend\norder p\n", 4, "no instrument"},
        {"end\n", 1, "without a pattern"},
        {"title this title is far too long\n", 1, "longer than 20"},
    };
    for (const auto& c : cases) {
        const auto result = parse_score(c.text);
        ASSERT_TRUE(result.error) << "accepted:\n" << c.text;
        EXPECT_EQ(result.error->line, c.line) << c.text << "-> " << result.error->message;
        EXPECT_NE(result.error->message.find(c.says), std::string::npos)
            << c.text << "-> " << result.error->message << "\nexpected to say: " << c.says;
    }
}

// The click check: a sounding note stopped dead by the next note on its channel,
// a retrigger or a note cut, against the same music played so it does not click.
TEST(ClickCheck, NamesTheCutsThatClick)
{
    // Bar 2 (rows 16-31): the cuts are at its row 2. Instruments: 1 a long kick, 2 a
    // short one, 3 a held triangle, 4 the triangle with a quick release, 5 one whose
    // envelope swells from silence. A cut is no
    // click where the next sound's own steps are as large (a kick's attack).
    const std::string head =
        "channels 1\n"
        "instrument 1 long kick length=400\n"
        "instrument 2 short kick length=100\n"
        "instrument 3 soft triangle volume=48\n"
        "instrument 4 quick triangle volume=48 fadeout=4095\n"
        "instrument 5 swell triangle volume=48 env=0:0,8:64,9:64 sustain=2\n"
        "pattern p\n";
    // Case fields: name is the label, before is channel 1 at row 15, rows are the three rows that
    // follow, and clicks is how many cuts must be reported.
    struct Case {
        const char* name;
        const char* before;  // row 15 of bar 1
        const char* rows;    // rows 0, 1, 2 of bar 2
        int clicks;
    };
    const Case cases[] = {
        {"kick cut by a soft note", "...", "C-4 01\n...\nC-4 03 v08\n", 1},
        {"kick over before the next note", "...", "C-4 02\n...\nC-4 03 v08\n", 0},
        {"kick cut by the next kick's own attack", "...", "C-4 01\n...\nC-4 01\n", 0},
        {"held note retriggered at ticks 1 and 4", "C-4 03", "...\n...\n... E93\n", 2},
        {"kick cut by ECx", "...", "C-4 01\n...\n... EC2\n", 1},
        {"held note cut by the next note", "C-4 03", "...\n...\nD-4 03\n", 1},
        {"held note slid to the next", "C-4 03", "...\n...\nD-4 310\n", 0},
        {"slide restarting a swell from silence", "C-4 05", "...\n...\nD-4 310\n", 1},
        {"held note keyed off two rows before", "C-4 04", "===\n...\nD-4 04\n", 0},
        {"held note cut below -40 dBFS", "C-4 03 v01", "...\n...\nD-4 03\n", 0},
    };
    // Each score has 15 empty rows, the before row, three more rows and a key-off row, 20 rows in
    // all. A cut at pattern row 18 is reported as bar 2 row 2, so bars here are 16 rows long.
    for (const Case& c : cases) {
        std::string text = head;
        for (int row = 0; row < 15; ++row) text += "...\n";
        text += std::string(c.before) + "\n" + c.rows;
        text += "===\nend\norder p\n";
        const Score score = parse_ok(text);
        const auto clicks = click_check(score, synthesise_score(score));
        ASSERT_EQ(static_cast<int>(clicks.size()), c.clicks) << c.name;
        for (const CutClick& click : clicks) {
            EXPECT_EQ(click.bar, 2) << c.name;
            EXPECT_EQ(click.beat_row, 2) << c.name;
            EXPECT_EQ(click.channel, 1) << c.name;
            // The description gives both the bar position and the pattern position, and numbers
            // channels from 1.
            EXPECT_NE(describe(click).find("bar 2 row 2 (pattern p row 18), channel 1"), std::string::npos)
                << c.name << ": " << describe(click);
        }
    }
}

TEST(ScoreParser, CommentsAndSharps)
{
    // '#' starts a comment except inside a note token such as C#4, which parses as note 50.
    const auto score = parse_ok("# a comment\nchannels 1   # trailing\ninstrument 1 x sine\n"
                                "pattern p\nC#4 01 # sharp is a note, this is a comment\nend\norder p\n");
    ASSERT_EQ(score.patterns.size(), 1u);
    ASSERT_EQ(score.patterns[0].rows, 1);
    EXPECT_EQ(score.patterns[0].cells[0].note, 50);
}

TEST(SongLength, BuiltScores)
{
    const Score vantro = parse_ok(read_text(vantro_score));
    // song_duration is empty when the order loops forever.
    const auto vantro_seconds = song_duration(vantro);
    ASSERT_TRUE(vantro_seconds) << "vantro loops forever";
    // About three minutes before the intro loads it again.
    EXPECT_GE(*vantro_seconds, 150.0);
    EXPECT_LE(*vantro_seconds, 240.0);
    EXPECT_TRUE(song_ends_released(vantro)) << "a vantro channel is still sounding at the end";

    const Score short_score_ = parse_ok(read_text(short_score));
    const auto short_seconds = song_duration(short_score_);
    ASSERT_TRUE(short_seconds);
    // The built short score must last exactly 1.92 s and leave no channel sounding.
    EXPECT_NEAR(*short_seconds, 1.92, 1e-9);
    EXPECT_TRUE(song_ends_released(short_score_));
}

// Jumps, breaks and tempo changes the way libmikmod plays them.
TEST(SongLength, FlowEffects)
{
    struct Case {
        const char* what;
        const char* last_row_of_a;  // channel 1 of row 4 of pattern a
        std::optional<double> seconds;
    };
    // Two positions of 4 rows at 0.12 s (speed 6, BPM 125) unless an effect says otherwise.
    const Case cases[] = {
        {"plain", "...", 0.96},
        {"speed 3 on the last row of a", "F03", 0.36 + 0.06 + 4 * 0.06},
        {"BPM 250 on the last row", "FFA", 0.36 + 5 * 6 * 2.5 / 250},
        {"F00 is ignored", "F00", 0.96},
        {"jump back to position 0 never ends", "B00", std::nullopt},
        {"jump past the end ends the song", "B05", 0.48},
        {"break into row 2 of the next", "D02", 0.48 + 0.24},
        {"break to row 0 of the next", "D00", 0.96},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("channels 1\ninstrument 1 x sine\npattern a\nC-4 01\n...\n...\n") +
                                 c.last_row_of_a + "\nend\npattern b\n...\n...\n...\n===\nend\norder a b\n";
        const auto seconds = song_duration(parse_ok(text));
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.what;
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 1e-9) << c.what;
        }
    }
}

TEST(SongLength, NonZeroBreakOnTheLastPositionRestarts)
{
    // D01 on the only order position restarts the song, so it has no duration and never ends
    // released.
    const auto score = parse_ok("channels 1\ninstrument 1 x sine\npattern a\nC-4 01\n=== D01\nend\norder a\n");
    EXPECT_FALSE(song_duration(score));
    EXPECT_FALSE(song_ends_released(score));
}

TEST(SongLength, EndsReleased)
{
    struct Case {
        const char* rows;  // two channels
        bool released;
    };
    // A channel that has played a note must be stopped on the last row by a key-off, a note cut
    // (EC2) or K03. In the fifth case channel 2 starts its note after channel 1's and is never
    // stopped. A song that plays no notes counts as released.
    const Case cases[] = {
        {"C-4 01 | C-4 01\n=== | ===\n", true},
        {"C-4 01 | C-4 01\n=== | ...\n", false},
        {"C-4 01 | C-4 01\n=== | EC2\n", true},
        {"C-4 01 | C-4 01\n=== | K03\n", true},
        {"C-4 01 | ...\n... | C-4 01\n=== | ...\n", false},
        {"... | ...\n... | ...\n", true},  // never played a note
    };
    for (const auto& c : cases) {
        const std::string text = std::string("channels 2\ninstrument 1 x sine\npattern a\n") + c.rows + "end\norder a\n";
        EXPECT_EQ(song_ends_released(parse_ok(text)), c.released) << c.rows;
    }
}
