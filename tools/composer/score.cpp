// Score text parser and the song walk shared by the duration and end checks.
#include "score.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <functional>
#include <stdexcept>

namespace composer {
namespace {

// Thrown inside the parser only; parse_score turns it into a ParseError.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message) { throw Failure(message); }

// '\n' is not a blank because parse_score has already split the text into lines; '\r' is a blank
// so that lines ending in CRLF trim cleanly.
constexpr std::string_view blanks = " \t\r";

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(blanks);
    // A line that is all blanks gives an empty view, which line() skips.
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// A comment is a '#' that starts a token, so sharps like C#4 survive.
std::string_view strip_comment(std::string_view line)
{
    // For example, "C#4 # lead" keeps "C#4 " because the first '#' follows 'C'. A '#' glued to a
    // token, as in "v48#x", stays part of that token and then fails as an unreadable cell token.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

std::vector<std::string_view> split_words(std::string_view s)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (true) {
        i = s.find_first_not_of(blanks, i);
        if (i == std::string_view::npos) break;
        // find_first_of returns npos for the last word, so it is clamped to the end of the view.
        const auto end = std::min(s.find_first_of(blanks, i), s.size());
        words.push_back(s.substr(i, end - i));
        i = end;
    }
    return words;
}

// Appended piece by piece: GCC 12 at -O3 reports a false overlap for "'" + std::string.
std::string quoted(std::string_view s)
{
    std::string text(1, '\'');
    text += s;
    text += '\'';
    return text;
}

int to_int(std::string_view text, int lo, int hi, std::string_view what)
{
    int value = 0;
    const auto* end = text.data() + text.size();
    // from_chars accepts a leading '-' but not '+'. "-1" therefore reaches the range check, while
    // "+1", "1x" or a value that overflows int is reported as not a number.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        fail(std::string(what) + " must be a number, got " + quoted(text));
    }
    if (value < lo || value > hi) {
        fail(std::string(what) + " must be " + std::to_string(lo) + ".." +
             std::to_string(hi) + ", got " + std::to_string(value));
    }
    return value;
}

int hex_digit(char c)
{
    // Only uppercase hex is accepted: "A0f" or "pa" is not read as a command.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// C-4 -> 49 (XM: 1 + 12 * octave + semitone); nullopt if it is not a note.
std::optional<std::uint8_t> note_value(std::string_view t)
{
    // Offsets from C for each letter, indexed by letter - 'A'. For example, "C#4" gives 1 + 12*4 +
    // 1 = 50, and the highest note, "B-7", gives 1 + 84 + 11 = 96.
    static constexpr std::array<int, 7> semitone{9, 11, 0, 2, 4, 5, 7};  // A..G
    if (t.size() != 3 || t[0] < 'A' || t[0] > 'G' || !is_digit(t[2])) return std::nullopt;
    const bool sharp = t[1] == '#';
    // The middle character must be '-' or '#'. B# and E# are rejected because there is no semitone
    // between B-C and E-F.
    if ((t[1] != '-' && !sharp) || (sharp && (t[0] == 'B' || t[0] == 'E'))) return std::nullopt;
    const int octave = t[2] - '0';
    if (octave > 7) return std::nullopt;
    const int n = semitone[static_cast<std::size_t>(t[0] - 'A')] + (sharp ? 1 : 0);
    return static_cast<std::uint8_t>(1 + 12 * octave + n);
}

// Holds the state of one parse. line() is called once per line and finish() once at the end;
// errors leave through fail().
struct Parser {
    Score score;
    // open points into score.patterns. This stays valid because, while a block is open, every line
    // goes to row() or "end" and no pattern can be pushed.
    Pattern* open = nullptr;  // pattern block being read
    // Kept so that a missing 'end' is reported at the pattern's own line rather than at the end of
    // the file.
    int open_line = 0;
    bool have_order = false;
    int line_no = 0;

    void header(std::string_view key, std::string_view rest, const std::vector<std::string_view>& words)
    {
        // The title uses the whole trimmed rest of the line, so it may contain spaces. Every other
        // keyword uses the split words.
        if (key == "title") {
            if (rest.size() > 20) fail("title is longer than 20 characters");
            score.title = std::string(rest);
        } else if (key == "speed") {
            score.speed = to_int(single_value(words), 1, 31, "speed");
        } else if (key == "bpm") {
            score.bpm = to_int(single_value(words), 32, 255, "bpm");
        } else if (key == "channels") {
            // This must come first because row() checks each row's cell count against
            // score.channels as the rows are read.
            if (!score.patterns.empty()) fail("channels must come before the first pattern");
            score.channels = to_int(single_value(words), 1, 32, "channels");
        } else if (key == "instrument") {
            instrument(words);
        } else if (key == "pattern") {
            pattern(words);
        } else if (key == "order") {
            order(words);
        } else if (key == "end") {
            fail("'end' without a pattern");
        } else {
            fail("unknown keyword " + quoted(key));
        }
    }

    static std::string_view single_value(const std::vector<std::string_view>& words)
    {
        // words[0] is the keyword itself, so "speed 6" is exactly two words.
        if (words.size() != 2) fail(quoted(words[0]) + " takes exactly one value");
        return words[1];
    }

    void instrument(const std::vector<std::string_view>& words)
    {
        if (words.size() < 4) fail("instrument needs a number, a name and a wave");
        const int number = to_int(words[1], 1, 128, "instrument number");
        // Instruments must be numbered 1, 2, 3, ... in order, so instrument n is
        // score.instruments[n-1]. Cells check against this count.
        const int expected = static_cast<int>(score.instruments.size()) + 1;
        if (number != expected) {
            fail("instrument " + std::to_string(number) + " out of sequence, expected " +
                 std::to_string(expected));
        }
        Voice v;
        if (words[2].size() > 22) fail("instrument name is longer than 22 characters");
        v.name = std::string(words[2]);
        v.wave = wave(words[3]);
        // Settings are read left to right. A repeated key overwrites the earlier value.
        for (std::size_t i = 4; i < words.size(); ++i) {
            const auto eq = words[i].find('=');
            if (eq == std::string_view::npos) fail("expected key=value, got " + quoted(words[i]));
            voice_setting(v, words[i].substr(0, eq), words[i].substr(eq + 1));
        }
        // The sustain index must name an existing point of the envelope given on this line.
        if (v.sustain && *v.sustain >= static_cast<int>(v.envelope.size())) {
            fail("sustain point " + std::to_string(*v.sustain) + " is not an envelope point");
        }
        // Both must be zero, or both non-zero.
        if ((v.bright_hz != 0) != (v.darken_ms != 0)) fail("bright= and darken= go together");
        // The additive wave needs harmonics, and harmonics are allowed only with the additive
        // wave.
        if ((v.wave == Wave::additive) != !v.harmonics.empty()) {
            fail("harmonics= goes with the additive wave, and it needs them");
        }
        score.instruments.push_back(std::move(v));
    }

    static Wave wave(std::string_view name)
    {
        struct Named {
            std::string_view name;
            Wave wave;
        };
        static constexpr std::array<Named, 12> waves{{{"pulse", Wave::pulse},
                                                      {"square", Wave::square},
                                                      {"saw", Wave::saw},
                                                      {"triangle", Wave::triangle},
                                                      {"sine", Wave::sine},
                                                      {"additive", Wave::additive},
                                                      {"kick", Wave::kick},
                                                      {"snare", Wave::snare},
                                                      {"hat", Wave::hat},
                                                      {"clap", Wave::clap},
                                                      {"tom", Wave::tom},
                                                      {"crash", Wave::crash}}};
        for (const auto& w : waves) {
            if (w.name == name) return w.wave;
        }
        // fail is [[noreturn]], so no value is returned after the loop.
        fail("unknown wave " + quoted(name));
    }

    static void voice_setting(Voice& v, std::string_view key, std::string_view value)
    {
        struct Number {
            std::string_view key;
            int lo;
            int hi;
            int Voice::*field;
        };
        static constexpr std::array<Number, 9> numbers{{{"duty", 1, 99, &Voice::duty},
                                                        {"bright", 1000, 22000, &Voice::bright_hz},
                                                        {"darken", 1, 2000, &Voice::darken_ms},
                                                        {"volume", 0, 64, &Voice::volume},
                                                        {"pan", 0, 255, &Voice::pan},
                                                        {"length", 1, 2000, &Voice::length_ms},
                                                        {"release", 0, 10000, &Voice::release_ms},
                                                        {"attack", 0, 200, &Voice::attack_ms},
                                                        {"top", 1000, 20000, &Voice::top_hz}}};
        // Each integer setting is a pointer to a member with its range. The key doubles as the
        // error label, so "volume=70" reports "volume must be 0..64".
        for (const Number& n : numbers) {
            if (n.key == key) {
                v.*n.field = to_int(value, n.lo, n.hi, key);
                return;
            }
        }
        if (key == "bits") {
            v.bits = to_int(value, 8, 16, "bits");
            // The range check admits 8..16; this line then rejects 9..15.
            if (v.bits != 8 && v.bits != 16) fail("bits must be 8 or 16");
        } else if (key == "fadeout") {
            v.fadeout = to_int(value, 0, 0xFFF, "fadeout");
        } else if (key == "sustain") {
            // The sustain index is bounded by max_envelope_points - 1. Whether that point exists
            // is checked once the whole line is read.
            v.sustain = to_int(value, 0, max_envelope_points - 1, "sustain");
        } else if (key == "env") {
            v.envelope = envelope(value);
        } else if (key == "harmonics") {
            v.harmonics = harmonics(value);
        } else if (key == "vibrato") {
            v.vibrato = auto_vibrato(value);
        } else {
            fail("unknown instrument setting " + quoted(key));
        }
    }

    // Calls item_fn on each comma-separated item of text.
    template <typename ItemFn>
    static void each_item(std::string_view text, ItemFn item_fn)
    {
        while (!text.empty()) {
            // A trailing comma is dropped ("1,2," gives 1 and 2). An empty item in the middle
            // ("1,,2") is passed on as "" and fails in to_int.
            const auto comma = std::min(text.find(','), text.size());
            item_fn(text.substr(0, comma));
            text.remove_prefix(std::min(comma + 1, text.size()));
        }
    }

    // harmonics=100,50,0,25 -- weights of harmonics 1, 2, 3, ... (at most 64).
    static std::vector<int> harmonics(std::string_view text)
    {
        std::vector<int> weights;
        each_item(text, [&](std::string_view item) { weights.push_back(to_int(item, 0, 100, "harmonic weight")); });
        // The count is checked only after every weight has parsed.
        if (weights.size() > 64) fail("more than 64 harmonics");
        if (std::all_of(weights.begin(), weights.end(), [](int w) { return w == 0; })) {
            fail("harmonics are all 0");
        }
        return weights;
    }

    // vibrato=0:24:6:8 -- type, sweep, depth, rate.
    static AutoVibrato auto_vibrato(std::string_view text)
    {
        std::vector<std::string_view> items;
        // Unlike each_item, a trailing ':' yields an empty last item. "0:24:6:" therefore has four
        // items and fails on the empty rate.
        while (true) {
            const auto colon = std::min(text.find(':'), text.size());
            items.push_back(text.substr(0, colon));
            if (colon == text.size()) break;
            text.remove_prefix(colon + 1);
        }
        if (items.size() != 4) fail("vibrato is type:sweep:depth:rate");
        return {to_int(items[0], 0, 3, "vibrato type"), to_int(items[1], 0, 255, "vibrato sweep"),
                to_int(items[2], 0, 15, "vibrato depth"), to_int(items[3], 0, 63, "vibrato rate")};
    }

    // env=0:64,4:48,20:0 -- tick:value pairs, ticks rising from 0.
    static std::vector<EnvelopePoint> envelope(std::string_view text)
    {
        std::vector<EnvelopePoint> points;
        each_item(text, [&](std::string_view pair) {
            const auto colon = pair.find(':');
            if (colon == std::string_view::npos) fail("envelope point " + quoted(pair) + " is not tick:value");
            const int tick = to_int(pair.substr(0, colon), 0, 0xFFFF, "envelope tick");
            const int value = to_int(pair.substr(colon + 1), 0, 64, "envelope value");
            // The first tick must be 0 and each later tick must rise strictly. For example,
            // "0:64,4:48,4:0" fails at the second 4.
            if (points.empty() ? tick != 0 : tick <= points.back().tick) {
                fail("envelope ticks must start at 0 and rise");
            }
            // This is checked before pushing, so max_envelope_points points are allowed and one
            // more fails.
            if (points.size() == max_envelope_points) fail("envelope has more than 12 points");
            points.push_back({static_cast<std::uint16_t>(tick), static_cast<std::uint8_t>(value)});
        });
        if (points.size() < 2) fail("envelope needs at least 2 points");
        return points;
    }

    void pattern(const std::vector<std::string_view>& words)
    {
        if (words.size() != 2) fail("pattern takes exactly one name");
        if (find_pattern(words[1])) fail("pattern " + quoted(words[1]) + " defined twice");
        // At most 256 patterns, so every index stored by order() is 0..255.
        if (score.patterns.size() == 256) fail("more than 256 patterns");
        // The pattern starts with no rows and no cells. row() fills it until "end".
        score.patterns.push_back({std::string(words[1]), 0, {}});
        open = &score.patterns.back();
        open_line = line_no;
    }

    std::optional<int> find_pattern(std::string_view name) const
    {
        for (std::size_t i = 0; i < score.patterns.size(); ++i) {
            if (score.patterns[i].name == name) return static_cast<int>(i);
        }
        return std::nullopt;
    }

    void order(const std::vector<std::string_view>& words)
    {
        if (have_order) fail("second order line");
        if (words.size() < 2) fail("order names no pattern");
        if (words.size() > 257) fail("order is longer than 256 positions");
        // Names are looked up among the patterns parsed so far, so each must be defined above the
        // order line. A pattern may appear any number of times.
        for (std::size_t i = 1; i < words.size(); ++i) {
            const auto index = find_pattern(words[i]);
            if (!index) fail("order names unknown pattern " + quoted(words[i]));
            score.order.push_back(*index);
        }
        have_order = true;
    }

    void row(std::string_view line)
    {
        // The limit is tested before the row is read, so the 256th row is accepted and the 257th
        // fails.
        if (open->rows == 256) fail("pattern has more than 256 rows");
        int column = 0;
        while (true) {
            const auto bar = std::min(line.find('|'), line.size());
            // This is checked before each push, so an extra cell fails as soon as it appears.
            // Cells are stored row-major, which puts channel ch of row r at r * channels + ch, the
            // layout the walks index.
            if (column == score.channels) fail("row has more than " + std::to_string(score.channels) + " cells");
            // Empty text between bars gives a default Cell, because split_words returns no tokens.
            open->cells.push_back(cell(line.substr(0, bar)));
            ++column;
            if (bar == line.size()) break;
            line.remove_prefix(bar + 1);
        }
        if (column != score.channels) {
            fail("row has " + std::to_string(column) + " cells, expected " + std::to_string(score.channels));
        }
        // rows counts only rows that passed the cell-count check.
        ++open->rows;
    }

    // The volume column's commands besides set volume, written as FT2 shows
    // them: a sign or letter and one hex digit.
    struct VolumeCommand {
        char letter;
        std::uint8_t base;
    };
    static constexpr std::array<VolumeCommand, 10> volume_commands{{
        {'-', 0x60},  // volume slide down
        {'+', 0x70},  // volume slide up
        {'D', 0x80},  // fine volume down
        {'U', 0x90},  // fine volume up
        {'S', 0xA0},  // vibrato speed
        {'V', 0xB0},  // vibrato depth
        {'P', 0xC0},  // set panning
        {'L', 0xD0},  // panning slide left
        {'R', 0xE0},  // panning slide right
        {'M', 0xF0},  // tone portamento
    }};

    // The letter picks the base and the hex digit is added. For example, "P8" gives 0xC0 + 8 =
    // 0xC8.
    static std::optional<std::uint8_t> volume_command(std::string_view t)
    {
        if (t.size() != 2 || hex_digit(t[1]) < 0) return std::nullopt;
        for (const auto& c : volume_commands) {
            if (c.letter == t[0]) return static_cast<std::uint8_t>(c.base + hex_digit(t[1]));
        }
        return std::nullopt;
    }

    // Tokens are told apart by shape: C-4 / === / ... note, 01 instrument,
    // v48 volume (decimal 0..64) or a volume-column command (P8 panning...),
    // A0F effect (type 0-9A-Z, hex parameter).
    Cell cell(std::string_view text) const
    {
        Cell c;
        bool note = false, instrument = false, volume = false, effect = false;
        auto once = [](bool& seen, std::string_view t) {
            if (seen) fail("cell has two tokens of the same kind at " + quoted(t));
            seen = true;
        };
        for (const auto t : split_words(text)) {
            // Notes are tested first. A 3-character effect such as "F06" is not a note because its
            // middle character is neither '-' nor '#'.
            if (t == "..." || t == "===" || note_value(t)) {
                once(note, t);
                c.note = t == "..." ? note_none : t == "===" ? note_off : *note_value(t);
            } else if (t.size() == 2 && is_digit(t[0]) && is_digit(t[1])) {
                once(instrument, t);
                // "00" fails the range check. A number above the count of instruments defined so
                // far fails even when a later line defines it.
                const int n = to_int(t, 1, 128, "instrument");
                if (n > static_cast<int>(score.instruments.size())) {
                    fail("instrument " + std::string(t) + " is not defined (yet)");
                }
                c.instrument = static_cast<std::uint8_t>(n);
            } else if (t.size() == 3 && t[0] == 'v' && is_digit(t[1]) && is_digit(t[2])) {
                once(volume, t);
                // Set volume is stored as 0x10 + value. For example, v48 gives 0x40; the allowed
                // range is 0x10..0x50.
                c.volume = static_cast<std::uint8_t>(0x10 + to_int(t.substr(1), 0, 64, "volume"));
            } else if (const auto command = volume_command(t)) {
                once(volume, t);
                c.volume = *command;
            } else if (t.size() == 3 && (is_digit(t[0]) || (t[0] >= 'A' && t[0] <= 'Z')) &&
                       hex_digit(t[1]) >= 0 && hex_digit(t[2]) >= 0) {
                once(effect, t);
                // Digits map to 0..9 and letters to 10..35. For example, 'F' is 15 and 'X' is 33,
                // the value play_cell tests for extra fine slides.
                c.effect = static_cast<std::uint8_t>(is_digit(t[0]) ? t[0] - '0' : t[0] - 'A' + 10);
                c.param = static_cast<std::uint8_t>(hex_digit(t[1]) * 16 + hex_digit(t[2]));
            } else {
                fail("cannot read cell token " + quoted(t));
            }
        }
        return c;
    }

    void line(std::string_view raw)
    {
        const auto text = trim(strip_comment(raw));
        if (text.empty()) return;
        const auto words = split_words(text);
        if (open) {
            // Inside a pattern only a lone "end" closes it. Any other line, including a keyword,
            // is parsed as a row.
            if (words.size() == 1 && words[0] == "end") {
                if (open->rows == 0) fail("pattern " + quoted(open->name) + " has no rows");
                open = nullptr;
            } else {
                row(text);
            }
            return;
        }
        // text is trimmed, so the first word starts at offset 0 and the rest begins right after
        // it.
        const auto rest = trim(text.substr(words[0].size()));
        header(words[0], rest, words);
    }

    void finish()
    {
        if (open) {
            // The error is reported at the line that opened the pattern, not the file's last line.
            line_no = open_line;
            fail("pattern " + quoted(open->name) + " has no 'end'");
        }
        if (score.instruments.empty()) fail("score defines no instrument");
        if (!have_order) fail("score has no order line");
    }
};

// Walks the order like the player; calls row_fn(pattern, row, speed, bpm, position) for
// each row played. Returns false when the song would loop forever.
template <typename RowFn>
bool walk(const Score& score, RowFn row_fn)
{
    const int length = static_cast<int>(score.order.size());
    int speed = score.speed;
    int bpm = score.bpm;
    int pos = 0;
    int row = 0;
    while (pos < length) {
        // Each order entry indexes score.patterns, which order() checked against the parsed
        // patterns.
        const Pattern& p = score.patterns[static_cast<std::size_t>(score.order[static_cast<std::size_t>(pos)])];
        // A break target past the pattern's end starts at row 0. For example, D40 into a 32-row
        // pattern starts at row 0.
        if (row >= p.rows) row = 0;
        int next_pos = pos + 1;
        int next_row = 0;
        bool jumped = false;
        // Every channel's effects are applied before row_fn, so a speed change takes effect on the
        // row that carries it.
        for (; row < p.rows; ++row) {
            bool leave = false;
            for (int ch = 0; ch < score.channels; ++ch) {
                const Cell& c = p.cells[static_cast<std::size_t>(row * score.channels + ch)];
                // F00 is ignored. Values below 0x20 set speed and the rest set bpm: F06 gives
                // speed 6, F7D gives bpm 125.
                if (c.effect == 0xF && c.param != 0) {
                    (c.param < 0x20 ? speed : bpm) = c.param;
                } else if (c.effect == 0xB) {
                    // A jump past the last position ends the song, because pos < length then
                    // fails.
                    next_pos = c.param;
                    jumped = true;
                    leave = true;
                } else if (c.effect == 0xD) {
                    // The parameter is read as two decimal digits. For example, D16 (0x16) breaks
                    // to row 1*10 + 6 = 16.
                    next_row = (c.param >> 4) * 10 + (c.param & 0xF);
                    // libmikmod turns a non-zero break on the last position into a restart.
                    if (pos == length - 1 && c.param != 0) return false;
                    leave = true;
                }
            }
            row_fn(p, row, speed, bpm, pos);
            if (leave) break;
        }
        // A jump to the same or an earlier position repeats forever. A forward jump, or the
        // default next position, continues.
        if (jumped && next_pos <= pos) return false;
        pos = next_pos;
        row = next_row;
    }
    return true;
}

}  // namespace

ParseResult parse_score(std::string_view text)
{
    Parser parser;
    try {
        while (!text.empty()) {
            // A last line without '\n' is still read, and a trailing '\n' adds no empty line
            // because the loop stops once text is empty.
            const auto nl = std::min(text.find('\n'), text.size());
            // The counter rises before the line is parsed, so it is 1-based and names the failing
            // line in the error.
            ++parser.line_no;
            parser.line(text.substr(0, nl));
            text.remove_prefix(std::min(nl + 1, text.size()));
        }
        parser.finish();
    } catch (const Failure& f) {
        // On failure the score is left default and only the error carries data.
        return {{}, ParseError{parser.line_no, f.what()}};
    }
    return {std::move(parser.score), std::nullopt};
}

bool walk_song(const Score& score, const std::function<void(const PlayedRow&)>& row_fn)
{
    return walk(score, [&](const Pattern& p, int row, int speed, int bpm, int position) {
        // PlayedRow keeps a pointer to the pattern inside score, so it is valid only while score
        // lives.
        row_fn({&p, position, row, speed, bpm});
    });
}

std::optional<double> song_duration(const Score& score)
{
    double seconds = 0.0;
    // A row lasts speed ticks of 2.5 / bpm seconds each. For example, speed 6 at bpm 125 gives
    // 0.12 s per row, or 7.68 s for 64 rows.
    if (!walk(score, [&](const Pattern&, int, int speed, int bpm, int) { seconds += speed * 2.5 / bpm; })) {
        return std::nullopt;
    }
    return seconds;
}

bool song_ends_released(const Score& score)
{
    std::vector<bool> sounding(static_cast<std::size_t>(score.channels), false);
    // The speed, bpm and position passed by the walk are not needed here, only the cells.
    const bool ends = walk(score, [&](const Pattern& p, int row, int, int, int) {
        for (int ch = 0; ch < score.channels; ++ch) {
            const Cell& c = p.cells[static_cast<std::size_t>(row * score.channels + ch)];
            // ECx counts as a cut whatever its tick, as does effect 0x14 (the letter K). A cut in
            // the same cell as a note leaves the channel silent.
            const bool cut = (c.effect == 0xE && (c.param >> 4) == 0xC) || c.effect == 0x14;
            if (c.note == note_off || cut) {
                sounding[static_cast<std::size_t>(ch)] = false;
            } else if (c.note != note_none) {
                sounding[static_cast<std::size_t>(ch)] = true;
            }
        }
    });
    // The result is false when the song loops or when any channel still sounds after its last row.
    return ends && std::none_of(sounding.begin(), sounding.end(), [](bool s) { return s; });
}

namespace {

// One channel's pitch as the player moves it, in semitones (0 = C-0).
struct ChannelPitch {
    // The last instrument set on this channel. A later note without an instrument reuses it.
    int instrument = 0;
    // The note sounding now; its top holds the highest pitch reached while it sounds.
    std::optional<NoteUse> use;  // the note sounding now
    double pitch = 0.0;
    // Slots by index: 0 for 1xx, 1 for 2xx, 2 for E1x/E2x, 3 for X1x/X2x, and 4 for vibrato depth,
    // which 4xy and the volume column's Vx share.
    std::array<int, 5> memory{};  // last non-zero 1xx, 2xx, E1x/E2x, X1x/X2x, vibrato depth
};

// Pitch slides in the linear table: one unit is 1/64 semitone; 1xx/2xx move
// 4 units per parameter step on every tick but the first.
constexpr double unit = 1.0 / 64.0;

int remembered(int& memory, int param)
{
    // A zero parameter reuses the last non-zero one. For example, 104 followed by 100 slides by 4
    // on both rows. A slot never set gives 0.
    if (param != 0) memory = param;
    return memory;
}

void reach(ChannelPitch& ch, double pitch)
{
    // Without a sounding note nothing is recorded.
    if (ch.use) ch.use->top = std::max(ch.use->top, pitch);
}

// Vibrato swings the pitch by up to depth * 255 * 4 / 128 units either way.
void vibrato(ChannelPitch& ch, int depth) { reach(ch, ch.pitch + depth * 255.0 * 4.0 / 128.0 * unit); }

void play_cell(ChannelPitch& ch, const Cell& c, int speed, std::vector<NoteUse>& uses)
{
    if (c.instrument != 0) ch.instrument = c.instrument;
    // Tone portamento comes from 3xx, 5xx or the volume column's M command (0xF0 and up).
    const bool tone_porta = c.effect == 0x3 || c.effect == 0x5 || (c.volume >= 0xF0);
    // A note sounds only once an instrument has been seen on this channel. XM note numbers are
    // 1-based, so C-4 (49) becomes semitone 48.
    if (c.note != note_none && c.note < note_off && ch.instrument != 0) {
        const int note = c.note - 1;
        if (tone_porta && ch.use) {
            // The slide ends at the cell's note, and reaches it from the pitch sounding now.
            reach(ch, note);
            // The slide is recorded as its own use from the current note. ch.use stays the old
            // note, and the pitch never drops here, so a downward slide leaves it where it was.
            uses.push_back({ch.use->instrument, note, std::max<double>(note, ch.pitch), ch.use->note});
            ch.pitch = std::max<double>(note, ch.pitch);
        } else {
            // A new note closes the previous one, which is pushed with the top it reached.
            if (ch.use) uses.push_back(*ch.use);
            ch.use = NoteUse{ch.instrument, note, static_cast<double>(note), std::nullopt};
            ch.pitch = note;
        }
    }
    const int x = c.param >> 4;
    const int y = c.param & 0xF;
    // Slides skip the first tick. For example, 108 at speed 6 moves 4 * 8 * 5 = 160 units, or 2.5
    // semitones; at speed 1 it moves nothing.
    const int ticks = std::max(speed - 1, 0);
    switch (c.effect) {
    case 0x0:
        // Arpeggio adds the larger offset. For example, 037 raises the top to 7 semitones above
        // the pitch; it never lowers anything.
        if (c.param != 0) reach(ch, ch.pitch + std::max(x, y));
        break;
    case 0x1: ch.pitch += 4 * unit * remembered(ch.memory[0], c.param) * ticks; break;
    case 0x2: ch.pitch -= 4 * unit * remembered(ch.memory[1], c.param) * ticks; break;
    // Only the depth y is remembered. The speed nibble x does not change the peak reached.
    case 0x4: vibrato(ch, remembered(ch.memory[4], y)); break;
    case 0x6: vibrato(ch, ch.memory[4]); break;
    case 0xE:
        // Fine slides move once per row, by 4 units per step, whatever the speed.
        if (x == 1) ch.pitch += 4 * unit * remembered(ch.memory[2], y);
        if (x == 2) ch.pitch -= 4 * unit * remembered(ch.memory[2], y);
        break;
    // Extra fine slides move 1 unit per step, a quarter of a fine slide.
    case 33:  // X1y / X2y extra fine slides
        if (x == 1) ch.pitch += unit * remembered(ch.memory[3], y);
        if (x == 2) ch.pitch -= unit * remembered(ch.memory[3], y);
        break;
    default: break;
    }
    if (c.volume >= 0xB0 && c.volume < 0xC0) vibrato(ch, remembered(ch.memory[4], c.volume & 0xF));
    // Downward slides lower ch.pitch but never lower the top already recorded.
    reach(ch, ch.pitch);
}

}  // namespace

std::vector<NoteUse> note_uses(const Score& score)
{
    std::vector<NoteUse> uses;
    std::vector<ChannelPitch> channels(static_cast<std::size_t>(score.channels));
    // walk's result is ignored, so a looping song yields the uses found up to where the walk
    // stops. Cells are played in channel order within each row.
    walk(score, [&](const Pattern& p, int row, int speed, int, int) {
        for (int ch = 0; ch < score.channels; ++ch) {
            play_cell(channels[static_cast<std::size_t>(ch)],
                      p.cells[static_cast<std::size_t>(row * score.channels + ch)], speed, uses);
        }
    });
    // Notes still sounding when the walk ends are flushed last, so uses are ordered by when each
    // note stopped.
    for (const auto& ch : channels) {
        if (ch.use) uses.push_back(*ch.use);
    }
    return uses;
}

}  // namespace composer
