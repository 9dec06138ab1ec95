/*
 * Serializes a Score and its rendered Instruments into one XM byte image. write_xm writes the file
 * header and a 256-entry order table, then each pattern through write_pattern, which wraps
 * pack_pattern's bytes in a 9-byte header, then each instrument through write_instrument.
 * write_instrument writes the instrument header, all its sample headers and then all their
 * delta-coded data. Every field goes through one Bytes writer that appends to the vector write_xm
 * returns, so the order of the calls is the file's layout. delta_decode reverses delta_encode and
 * is not called by the writer.
 */
#include "xm.h"

#include <cstddef>
#include <string_view>

namespace composer {
namespace {

// Appends little-endian fields byte by byte, so host layout never matters.
class Bytes {
public:
    // Holds a reference, not a copy: the vector must outlive the writer, and every call grows it
    // at its end.
    explicit Bytes(std::vector<std::uint8_t>& out) : out_(out) {}

    // Only the low 8 bits survive: u8(0x1234) appends 0x34.
    void u8(std::uint32_t v) { out_.push_back(static_cast<std::uint8_t>(v & 0xFFu)); }
    // Low byte first: u16(0x0104) appends 04 01.
    void u16(std::uint32_t v) { u8(v); u8(v >> 8); }
    // u32(263) appends 07 01 00 00.
    void u32(std::uint32_t v) { u16(v); u16(v >> 16); }
    void s8(int v) { u8(static_cast<std::uint8_t>(v)); }  // two's complement by conversion
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }

    // Fixed-width text field, cut or padded with `pad`.
    void text(std::string_view s, std::size_t width, std::uint8_t pad = 0)
    {
        // text("ab", 4) appends 'a' 'b' 0 0; a string longer than width is cut, with no
        // terminator.
        for (std::size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<std::uint8_t>(s[i]) : pad);
    }

    void append(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

private:
    std::vector<std::uint8_t>& out_;
};

void write_pattern(Bytes& b, const Pattern& p, int channels)
{
    const auto packed = pack_pattern(p, channels);
    // The length counts the header's own four fields: 4 + 1 + 2 + 2 = 9 bytes.
    b.u32(9);  // header length
    b.u8(0);   // packing type
    b.u16(static_cast<std::uint32_t>(p.rows));
    // The byte count of the packed cells that follow, which lets a reader step to the next
    // pattern.
    b.u16(static_cast<std::uint32_t>(packed.size()));
    b.append(packed);
}

void write_instrument(Bytes& b, const Voice& v, const Instrument& ins)
{
    // The loader reads the first sample header at header start + this size:
    // keep the fields below summing to exactly 263 bytes.
    b.u32(xm_instrument_size);
    b.text(v.name, 22);
    b.u8(0);  // type
    // Each sample gets an xm_sample_header_size header after this instrument header, and its data
    // only after all the headers.
    b.u16(static_cast<std::uint32_t>(ins.samples.size()));
    b.u32(xm_sample_header_size);
    // The note map's length and max_envelope_points both count toward the 263-byte total.
    for (const std::uint8_t index : ins.note_map) b.u8(index);

    for (std::size_t i = 0; i < max_envelope_points; ++i) {
        // Unused slots are written as default EnvelopePoint values, so the table always has
        // max_envelope_points entries.
        const EnvelopePoint p = i < ins.envelope.size() ? ins.envelope[i] : EnvelopePoint{};
        b.u16(p.tick);
        b.u16(p.value);
    }
    b.zeros(48);  // panning envelope, unused
    // The number of volume envelope points in use.
    b.u8(static_cast<std::uint32_t>(ins.envelope.size()));
    b.u8(0);  // panning points
    // The sustain point index, or 0 when there is none; the flags below then leave sustain off.
    b.u8(static_cast<std::uint32_t>(ins.sustain.value_or(0)));
    b.zeros(5);  // volume loop start/end, panning sustain/loop
    // Bit 0 turns the volume envelope on and bit 1 its sustain, which is only flagged with a
    // non-empty envelope: an envelope with a sustain gives 3, one without gives 1, no envelope
    // gives 0.
    const std::uint32_t on = ins.envelope.empty() ? 0 : 1;
    b.u8(on | (on && ins.sustain ? 2 : 0));
    b.u8(0);      // panning envelope type
    b.u8(static_cast<std::uint32_t>(v.vibrato.type));
    b.u8(static_cast<std::uint32_t>(v.vibrato.sweep));
    b.u8(static_cast<std::uint32_t>(v.vibrato.depth));
    b.u8(static_cast<std::uint32_t>(v.vibrato.rate));
    b.u16(static_cast<std::uint32_t>(ins.fadeout));
    b.zeros(22);  // reserved

    // The data is held back because every sample header must come before any sample data.
    std::vector<std::vector<std::uint8_t>> data;
    for (const Sample& s : ins.samples) {
        data.push_back(delta_encode(s.points, s.bits));
        // Loop bounds are kept in points but written in bytes: a 16-bit loop_start of 100 is
        // written as 200.
        const std::uint32_t width = s.bits == 16 ? 2 : 1;
        // The length in bytes of the encoded data, 2 per point at 16 bits.
        b.u32(static_cast<std::uint32_t>(data.back().size()));
        b.u32(s.loop_start * width);
        b.u32(s.loop_length * width);
        // Volume, panning and name come from the voice, so every sample of the instrument shares
        // them.
        b.u8(static_cast<std::uint32_t>(v.volume));
        b.s8(s.finetune);
        // Bit 0 turns the loop on whenever loop_length is nonzero, and 0x10 marks 16-bit data: a
        // looping 16-bit sample gives 0x11.
        b.u8((s.loop_length > 0 ? 1u : 0u) | (s.bits == 16 ? 0x10u : 0u));
        b.u8(static_cast<std::uint32_t>(v.pan));
        b.s8(s.relative_note);
        b.u8(0);  // reserved
        b.text(v.name, 22);
    }
    // The data blocks follow in the same order as their headers.
    for (const auto& d : data) b.append(d);
}

}  // namespace

// Each cell is written either as its five raw bytes or as a flag byte 0x80 | mask followed by only
// its nonzero fields: a cell with only note 49 becomes 0x81 49, and an empty cell becomes the
// single byte 0x80.
std::vector<std::uint8_t> pack_pattern(const Pattern& pattern, int channels)
{
    std::vector<std::uint8_t> out;
    // Computed in size_t: 64 rows of 4 channels make 256 cells, read in row-major order.
    const std::size_t cells = static_cast<std::size_t>(pattern.rows) * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < cells && i < pattern.cells.size(); ++i) {
        const Cell& c = pattern.cells[i];
        const std::uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
        std::uint8_t mask = 0;
        for (int f = 0; f < 5; ++f) {
            // Bit f marks field f as nonzero (bit 0 note up to bit 4 parameter); fields left out
            // read back as zero.
            if (fields[f] != 0) mask = static_cast<std::uint8_t>(mask | (1u << f));
        }
        if (mask == 0x1F) {
            // All five present: the raw cell is a byte shorter than the packed one.
            out.insert(out.end(), std::begin(fields), std::end(fields));
            continue;
        }
        // The set high bit tells a reader that a mask follows, not a raw note.
        out.push_back(static_cast<std::uint8_t>(0x80u | mask));
        for (int f = 0; f < 5; ++f) {
            if (mask & (1u << f)) out.push_back(fields[f]);
        }
    }
    return out;
}

// Each byte or word is the difference from the previous point, starting from 0. The 16-bit points
// 1000 and -1000 give 1000 (E8 03), then -2000, which wraps to 0xF830 (30 F8).
std::vector<std::uint8_t> delta_encode(std::span<const std::int16_t> points, int bits)
{
    std::vector<std::uint8_t> out;
    out.reserve(points.size() * (bits == 16 ? 2 : 1));
    int previous = 0;
    for (const std::int16_t p : points) {
        // Computed in int, so the difference of two int16 values cannot overflow before it wraps.
        const int delta = p - previous;
        previous = p;
        if (bits == 16) {
            const auto word = static_cast<std::uint16_t>(delta);  // wraps modulo 65536
            out.push_back(static_cast<std::uint8_t>(word & 0xFFu));
            out.push_back(static_cast<std::uint8_t>(word >> 8));
        } else {
            // The 8-bit points 100 and -100 give 100, then -200, which is written as 56; decoding
            // sums 100 + 56 = 156, which reads back as -100.
            out.push_back(static_cast<std::uint8_t>(delta));  // wraps modulo 256
        }
    }
    return out;
}

// Reverses delta_encode with a running sum that wraps at the sample width, then reads the sum as
// signed.
std::vector<std::int16_t> delta_decode(std::span<const std::uint8_t> bytes, int bits)
{
    std::vector<std::int16_t> out;
    if (bits == 16) {
        std::uint16_t sum = 0;
        // Bytes are taken in pairs; an odd last byte is ignored.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            // E8 03 30 F8 gives 1000, then 1000 + 63536 = 64536, which is read as -1000.
            sum = static_cast<std::uint16_t>(sum + (bytes[i] | (bytes[i + 1] << 8)));
            out.push_back(static_cast<std::int16_t>(sum));
        }
    } else {
        std::uint8_t sum = 0;
        for (const std::uint8_t b : bytes) {
            sum = static_cast<std::uint8_t>(sum + b);
            // Converted through int8_t, so a sum of 0xFD yields -3.
            out.push_back(static_cast<std::int8_t>(sum));
        }
    }
    return out;
}

std::vector<std::uint8_t> write_xm(const Score& score, std::span<const Instrument> instruments)
{
    std::vector<std::uint8_t> out;
    Bytes b(out);
    // The fields before the header size add up to 17 + 20 + 1 + 20 + 2 = 60 bytes, the offset that
    // xm_header_size counts from.
    b.text("Extended Module: ", 17);
    b.text(score.title, 20);
    b.u8(0x1A);
    b.text("composer", 20, ' ');
    b.u16(0x0104);
    // 276 = this 4-byte size, the eight 2-byte fields below and the 256-byte order table.
    b.u32(xm_header_size);
    b.u16(static_cast<std::uint32_t>(score.order.size()));
    b.u16(0);  // restart position: the song ends, it never wraps
    b.u16(static_cast<std::uint32_t>(score.channels));
    b.u16(static_cast<std::uint32_t>(score.patterns.size()));
    b.u16(static_cast<std::uint32_t>(score.instruments.size()));
    b.u16(1);  // linear frequency table
    b.u16(static_cast<std::uint32_t>(score.speed));
    b.u16(static_cast<std::uint32_t>(score.bpm));
    // Always 256 bytes; entries past the song length are zero.
    for (std::size_t i = 0; i < 256; ++i) {
        b.u8(i < score.order.size() ? static_cast<std::uint32_t>(score.order[i]) : 0);
    }

    // A pattern's place in score.patterns is the number the order table uses for it.
    for (const Pattern& p : score.patterns) write_pattern(b, p, score.channels);
    // Instruments are paired by index, and the loop stops at the shorter of the two lists.
    for (std::size_t i = 0; i < score.instruments.size() && i < instruments.size(); ++i) {
        write_instrument(b, score.instruments[i], instruments[i]);
    }
    return out;
}

}  // namespace composer
