#include "click_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace composer {
namespace {

constexpr double output_rate = 44100.0;
constexpr double window_seconds = 0.030;
constexpr double gap_seconds = 0.001;

// A note sounding on a channel.
struct Sound {
    int instrument = 0;  // 1-based
    std::size_t sample = 0;
    double pitch = 0.0;  // semitones, 0 = C-0
    int start_tick = 0;  // song tick the sample (re)started
    int note_tick = 0;   // song tick the envelope started
    std::optional<int> off_tick;
};

struct Channel {
    int instrument = 0;
    int volume = 64;
    int pan = 128;
    int retrig = 0;  // libmikmod's E9x countdown, kept from row to row
    std::optional<Sound> sound;
};

// Envelope value 0..64 at `position` ticks, held at the sustain point until key off.
double envelope_at(const Instrument& ins, int position, bool keyed_off, bool& ended)
{
    const auto& env = ins.envelope;
    ended = false;
    if (env.empty()) return 64.0;
    if (ins.sustain && !keyed_off) {
        position = std::min(position, static_cast<int>(env[static_cast<std::size_t>(*ins.sustain)].tick));
    }
    if (position >= env.back().tick) {
        ended = !ins.sustain || keyed_off;
        return env.back().value;
    }
    for (std::size_t i = 1; i < env.size(); ++i) {
        if (position < env[i].tick) {
            const double f = static_cast<double>(position - env[i - 1].tick) / (env[i].tick - env[i - 1].tick);
            return env[i - 1].value + f * (env[i].value - env[i - 1].value);
        }
    }
    return env.back().value;
}

// The level of a sound during song tick `tick`, 0..1 of the sample's points, on one
// side of the output (0 left, 1 right; 0.5 at full volume panned hard to that side, as
// libmikmod mixes).
double level(const Channel& ch, const Instrument& ins, int tick, int side)
{
    const Sound& s = *ch.sound;
    const bool keyed_off = s.off_tick && tick >= *s.off_tick;
    bool ended = false;
    const double env = envelope_at(ins, tick - s.note_tick, keyed_off, ended);
    if (ended && env == 0.0) return 0.0;
    double fade = 1.0;
    if (keyed_off) fade = std::max(0.0, 1.0 - static_cast<double>(ins.fadeout) * (tick - *s.off_tick) / 32768.0);
    const double pan = (side == 0 ? 255 - ch.pan : ch.pan) / 255.0;
    return ch.volume / 64.0 * env / 64.0 * fade * 0.5 * pan;
}

// Sample points per output sample at the sound's pitch.
double points_per_output(const Sample& sample, double pitch) { return playback_rate(sample, pitch) / output_rate; }

// The point the mixer reads `offset` output samples after the start, through the loop;
// nullopt past the end of a sample that plays once.
std::optional<std::size_t> point_at(const Sample& s, double position)
{
    if (position < 0) return std::nullopt;
    auto p = static_cast<std::size_t>(position);
    if (s.loop_length > 0 && p >= s.loop_start + s.loop_length) {
        p = s.loop_start + (p - s.loop_start) % s.loop_length;
    }
    if (p >= s.points.size()) return std::nullopt;
    return p;
}

struct Span {
    double largest = 0.0;  // the largest |point|
    double step = 0.0;     // the largest step from one output sample to the next
};

// Points and steps of a sample as the mixer reads it between two times after its start.
Span span_of(const Sample& s, double pitch, double from_seconds, double to_seconds)
{
    Span span;
    const double r = points_per_output(s, pitch);
    const auto first = static_cast<long>(std::max(0.0, from_seconds * output_rate));
    const auto last = static_cast<long>(to_seconds * output_rate);
    std::optional<double> previous;
    for (long n = first; n <= last; ++n) {
        const auto p = point_at(s, n * r);
        const double value = p ? s.points[*p] : 0.0;
        span.largest = std::max(span.largest, std::abs(value));
        if (previous) span.step = std::max(span.step, std::abs(value - *previous));
        previous = value;
    }
    return span;
}

constexpr std::array<std::string_view, 12> note_names{"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

}  // namespace

std::string describe(const CutClick& c)
{
    char text[256];
    std::snprintf(text, sizeof text, "bar %d row %d (pattern %s row %d), channel %d: %s %s at %.1f dBFS, %.1f times the steps around it",
                  c.bar, c.beat_row, c.pattern.c_str(), c.row, c.channel, c.instrument.c_str(), c.what.c_str(), c.dbfs,
                  c.ratio);
    return text;
}

std::vector<CutClick> click_check(const Score& score, std::span<const Instrument> instruments)
{
    std::vector<CutClick> clicks;
    std::vector<Channel> channels(static_cast<std::size_t>(score.channels));
    int tick = 0;       // song ticks so far
    int song_row = 0;   // rows so far
    double tick_seconds = 2.5 / score.bpm;

    auto sample_of = [&](int instrument, int note) -> std::size_t {
        const Instrument& ins = instruments[static_cast<std::size_t>(instrument - 1)];
        return ins.note_map[static_cast<std::size_t>(std::clamp(note, 0, 95))];
    };
    // The sound on ch stops at song tick `at`, and `next` (if any) starts; or, with
    // `glides`, the same sample goes on at next's level (a tone portamento's note
    // restarts the envelope and may set the volume).
    auto cut = [&](Channel& ch, int channel, const PlayedRow& r, int at, const Channel* next, const char* what,
                   bool glides = false) {
        if (!ch.sound) return;
        const Sound& s = *ch.sound;
        const Instrument& ins = instruments[static_cast<std::size_t>(s.instrument - 1)];
        const Sample& sample = ins.samples[s.sample];
        const double elapsed = (at - s.start_tick) * tick_seconds;
        // A looped wave may be cut at any point of its cycle: the whole cycle counts.
        const double cycle_seconds = sample.loop_length > 0 ? sample.loop_length / playback_rate(sample, s.pitch) : 0.0;
        const Span cut_at = span_of(sample, s.pitch, elapsed - std::max(0.0005, cycle_seconds), elapsed);
        const Span old_before = span_of(sample, s.pitch, elapsed - window_seconds, elapsed - gap_seconds);
        Span new_after;
        if (next != nullptr && next->sound) {
            const Sound& n = *next->sound;
            new_after = span_of(instruments[static_cast<std::size_t>(n.instrument - 1)].samples[n.sample], n.pitch,
                                gap_seconds, window_seconds);
        }
        double value = 0.0;
        double around = 0.0;
        for (int side = 0; side < 2; ++side) {
            const double gain = level(ch, ins, at - 1, side);
            double after = 0.0;
            if (next != nullptr && next->sound) {
                const Sound& n = *next->sound;
                const Instrument& nins = instruments[static_cast<std::size_t>(n.instrument - 1)];
                after = new_after.step * std::max(level(*next, nins, n.note_tick, side), level(*next, nins, n.note_tick + 1, side));
            }
            double v = cut_at.largest * gain;
            double a = std::max(old_before.step * gain, after);
            if (glides) {
                const double then = level(*next, ins, next->sound->note_tick, side);
                v = cut_at.largest * std::abs(gain - then);
                a = old_before.step * std::max(gain, then);
            }
            if (v >= cut_floor && v > cut_ratio * a && (value == 0.0 || v / a > value / around)) {
                value = v;
                around = a;
            }
        }
        if (value == 0.0) return;
        const int row_in_bar = song_row % 16;
        clicks.push_back({song_row / 16 + 1, row_in_bar, channel + 1, r.pattern->name, r.row,
                          score.instruments[static_cast<std::size_t>(s.instrument - 1)].name + " " +
                              std::string(note_names[static_cast<std::size_t>(s.pitch) % 12]) +
                              std::to_string(static_cast<int>(s.pitch) / 12),
                          20.0 * std::log10(value / 32768.0), around > 0 ? value / around : INFINITY, what});
    };

    walk_song(score, [&](const PlayedRow& r) {
        tick_seconds = 2.5 / r.bpm;
        for (int c = 0; c < score.channels; ++c) {
            Channel& ch = channels[static_cast<std::size_t>(c)];
            const Cell& cell = r.pattern->cells[static_cast<std::size_t>(r.row * score.channels + c)];
            const int x = cell.param >> 4;
            const int y = cell.param & 0xF;
            const int delay = cell.effect == 0xE && x == 0xD ? y : 0;
            const bool tone_porta = cell.effect == 0x3 || cell.effect == 0x5 || cell.volume >= 0xF0;
            const int at = tick + delay;
            if (cell.instrument != 0) ch.instrument = cell.instrument;
            const bool strikes = cell.note != note_none && cell.note < note_off && ch.instrument != 0 && !tone_porta;
            if (strikes) {
                Channel next = ch;
                const Voice& v = score.instruments[static_cast<std::size_t>(ch.instrument - 1)];
                if (cell.instrument != 0) next.volume = v.volume;
                next.pan = v.pan;
                if (cell.volume >= 0x10 && cell.volume <= 0x50) next.volume = cell.volume - 0x10;
                if (cell.volume >= 0xC0 && cell.volume < 0xD0) next.pan = (cell.volume & 0xF) * 16;
                if (cell.effect == 0xC) next.volume = std::min<int>(cell.param, 64);
                if (cell.effect == 0x8) next.pan = cell.param;
                const int note = cell.note - 1;
                next.sound = Sound{ch.instrument, sample_of(ch.instrument, note), static_cast<double>(note), at, at, std::nullopt};
                cut(ch, c, r, at, &next, "cut by the next note");
                ch = next;
            } else if (tone_porta && cell.note != note_none && cell.note < note_off && ch.sound) {
                // The slide keeps the sample but restarts its envelope (libmikmod), and
                // an instrument number or volume sets the level it goes on at.
                Channel next = ch;
                if (cell.instrument != 0) next.volume = score.instruments[static_cast<std::size_t>(ch.instrument - 1)].volume;
                if (cell.volume >= 0x10 && cell.volume <= 0x50) next.volume = cell.volume - 0x10;
                if (cell.effect == 0xC) next.volume = std::min<int>(cell.param, 64);
                next.sound->note_tick = at;
                next.sound->off_tick.reset();
                cut(ch, c, r, at, &next, "slid to with its envelope restarted", true);
                ch = next;
            } else {
                if (cell.volume >= 0x10 && cell.volume <= 0x50) ch.volume = cell.volume - 0x10;
                if (cell.effect == 0xC) ch.volume = std::min<int>(cell.param, 64);
                if (cell.effect == 0x8) ch.pan = cell.param;
                if (cell.volume >= 0xC0 && cell.volume < 0xD0) ch.pan = (cell.volume & 0xF) * 16;
            }
            if (cell.note == note_off && ch.sound && !ch.sound->off_tick) ch.sound->off_tick = at;
            if (cell.effect == 0x14 && ch.sound && !ch.sound->off_tick) ch.sound->off_tick = tick + cell.param;
            // Volume slides, per tick after the first: the level a later cut meets.
            int slide = 0;
            if (cell.volume >= 0x60 && cell.volume < 0x70) slide = -(cell.volume & 0xF);
            if (cell.volume >= 0x70 && cell.volume < 0x80) slide = cell.volume & 0xF;
            if (cell.effect == 0xA) slide = x != 0 ? x : -y;
            ch.volume = std::clamp(ch.volume + slide * (r.speed - 1), 0, 64);
            if (cell.volume >= 0x80 && cell.volume < 0x90) ch.volume = std::max(0, ch.volume - (cell.volume & 0xF));
            if (cell.volume >= 0x90 && cell.volume < 0xA0) ch.volume = std::min(64, ch.volume + (cell.volume & 0xF));
            // libmikmod's E9x: never on the row's first tick; on a later tick, when its
            // countdown is at 0, the sample restarts and the countdown starts at x.
            if (cell.effect == 0xE && x == 0x9 && y > 0) {
                for (int t = 1; t < r.speed; ++t) {
                    if (ch.retrig == 0 && ch.sound) {
                        Channel next = ch;
                        next.sound->start_tick = tick + t;
                        next.sound->note_tick = tick + t;
                        next.sound->off_tick.reset();
                        cut(ch, c, r, tick + t, &next, "retriggered");
                        ch = next;
                    }
                    if (ch.retrig == 0) ch.retrig = y;
                    --ch.retrig;
                }
            }
            if (cell.effect == 0xE && x == 0xC && ch.sound) {
                cut(ch, c, r, tick + y, nullptr, "cut by ECx");
                ch.sound.reset();
            }
        }
        tick += r.speed;
        ++song_row;
    });
    return clicks;
}

}  // namespace composer
