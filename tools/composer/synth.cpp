#include "synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace composer {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double xm_c4_rate = 8363.0;  // the rate at which pattern note C-4 plays a sample
constexpr int c4 = 48;
constexpr std::uint32_t max_cycle = 32768;
// The mixer's error a pitched wave may carry (power over the wave's, -43 dB),
// which keeps it under -40 dB through libmikmod with a margin for the prediction.
constexpr double max_mixer_error = 5.0e-5;

// Fixed seed: the same score always gives the same bytes.
class Noise {
public:
    double next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_ = 0x2545F491u;
};

// A second-order filter (the audio-EQ cookbook's low-, high- and band-pass),
// its cutoff held below the rate it runs at.
class Biquad {
public:
    enum class Kind { low, high, band };

    Biquad(Kind kind, double cutoff_hz, double q, double seconds_per_point)
    {
        const double w = two_pi * std::min(cutoff_hz * seconds_per_point, 0.45);
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        switch (kind) {
        case Kind::low: b_ = {(1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0}; break;
        case Kind::high: b_ = {(1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0}; break;
        case Kind::band: b_ = {alpha, 0.0, -alpha}; break;
        }
        for (double& b : b_) b /= a0;
        a_ = {-2.0 * c / a0, (1.0 - alpha) / a0};
    }

    double operator()(double x)
    {
        const double y = b_[0] * x + b_[1] * x1_ + b_[2] * x2_ - a_[0] * y1_ - a_[1] * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    std::array<double, 3> b_{};
    std::array<double, 2> a_{};
    double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

// Relative note and finetune that make a sample play at `semitones` above
// what it would without them, rounded to the finetune's 1/128 semitone.
void tune(Sample& s, double semitones)
{
    const double whole = std::round(semitones);
    s.relative_note = static_cast<std::int8_t>(whole);
    s.finetune = static_cast<std::int8_t>(std::lround((semitones - whole) * 128.0));
}

struct Range {
    int low = 0;
    int high = 0;
    double top = 0.0;  // the highest pitch reached from a note in low..high
};

// The notes the score starts with the voice, as spans that one sample must
// serve (a tone portamento's two ends), merged where they overlap.
std::vector<Range> note_spans(std::span<const NoteUse> uses)
{
    std::vector<Range> spans;
    for (const NoteUse& u : uses) {
        const int from = u.slide_from.value_or(u.note);
        spans.push_back({std::min(u.note, from), std::max(u.note, from), u.top});
    }
    if (spans.empty()) spans.push_back({c4, c4, c4});
    std::sort(spans.begin(), spans.end(), [](const Range& a, const Range& b) { return a.low < b.low; });
    std::vector<Range> merged;
    for (const Range& r : spans) {
        if (!merged.empty() && r.low <= merged.back().high) {
            merged.back().high = std::max(merged.back().high, r.high);
            merged.back().top = std::max(merged.back().top, r.top);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

// Groups the spans into at most max_samples ranges of `width` semitones or
// fewer (a wider span stays whole), widening them when the notes are spread
// too far for that.
std::vector<Range> note_ranges(std::span<const Range> spans, int width)
{
    while (true) {
        std::vector<Range> ranges;
        for (const Range& r : spans) {
            if (ranges.empty() || r.high >= ranges.back().low + width) {
                ranges.push_back(r);
            } else {
                ranges.back().high = r.high;
                ranges.back().top = std::max(ranges.back().top, r.top);
            }
        }
        if (ranges.size() <= max_samples) return ranges;
        ++width;
    }
}

// Sine and cosine amplitude of harmonic h (1-based) of the voice's wave, before the taper.
std::pair<double, double> harmonic(const Voice& v, int h)
{
    const bool odd = h % 2 == 1;
    switch (v.wave) {
    case Wave::pulse: {
        // A pulse high from phase 0 to d of the cycle.
        const double d = v.duty / 100.0;
        const double a = std::sin(std::numbers::pi * h * d) / h;
        const double shift = two_pi * h * d / 2.0;
        return {a * std::sin(shift), a * std::cos(shift)};
    }
    case Wave::square: return {odd ? 1.0 / h : 0.0, 0.0};
    case Wave::saw: return {1.0 / h, 0.0};
    case Wave::triangle: return {odd ? ((h / 2) % 2 == 0 ? 1.0 : -1.0) / (h * h) : 0.0, 0.0};
    case Wave::sine: return {h == 1 ? 1.0 : 0.0, 0.0};
    case Wave::additive: {
        const auto i = static_cast<std::size_t>(h - 1);
        return {i < v.harmonics.size() ? v.harmonics[i] / 100.0 : 0.0, 0.0};
    }
    default: return {0.0, 0.0};
    }
}

// Harmonic h of the voice's wave with harmonics 1..count, softened by the
// Lanczos factor so the cut at the top does not ring.
std::pair<double, double> tapered(const Voice& v, int h, int count)
{
    const auto [a, b] = harmonic(v, h);
    const double x = std::numbers::pi * h / (count + 1);
    const double taper = std::sin(x) / x;
    return {a * taper, b * taper};
}

// The mixer reads the point at or below each position: an error of the wave's
// slope times a fraction of a point, spread evenly over [0, 1) (its mean, half
// a point, only delays the wave). Its power over the wave's, for harmonics
// 1..count in a cycle of `points`.
double mixer_error(const Voice& v, std::uint32_t points, int count)
{
    double wave = 0.0;
    double slope = 0.0;
    for (int h = 1; h <= count; ++h) {
        const auto [a, b] = tapered(v, h, count);
        wave += a * a + b * b;
        slope += static_cast<double>(h) * h * (a * a + b * b);
    }
    const double step = two_pi / points;
    return wave > 0.0 ? step * step / 12.0 * slope / wave : 0.0;
}

// One cycle of `points` points holding harmonics 1..count.
std::vector<double> cycle(const Voice& v, std::uint32_t points, int count)
{
    std::vector<double> sine(points);
    std::vector<double> cosine(points);
    for (std::uint32_t i = 0; i < points; ++i) {
        sine[i] = std::sin(two_pi * i / points);
        cosine[i] = std::cos(two_pi * i / points);
    }
    std::vector<double> wave(points, 0.0);
    for (int h = 1; h <= count; ++h) {
        const auto [a, b] = tapered(v, h, count);
        if (a == 0.0 && b == 0.0) continue;
        std::uint64_t index = 0;
        for (std::uint32_t i = 0; i < points; ++i) {
            wave[i] += a * sine[index] + b * cosine[index];
            index += static_cast<std::uint64_t>(h);
            if (index >= points) index -= points;
        }
    }
    return wave;
}

// A looped band-limited wave for notes up to `top`: as many points per cycle as
// the note table allows at that pitch, no harmonic at or above half the mixing
// rate or above the voice's top_hz, and a non-looped head of whole cycles that
// ramps up from silence over attack_ms.
std::vector<double> pitched(const Voice& v, double top, Sample& s)
{
    // Past the note table's end no sample plays in tune; this keeps the arithmetic finite.
    top = std::min(top, static_cast<double>(highest_table_note));
    const int relative_max = highest_table_note - static_cast<int>(std::ceil(top - 1e-9));
    const double c4_points = xm_c4_rate / pitch_hz(c4);
    const double longest = c4_points * std::pow(2.0, (relative_max + 0.49) / 12.0);
    s.cycle = static_cast<std::uint32_t>(std::clamp(std::floor(longest), 16.0, static_cast<double>(max_cycle)));
    tune(s, 12.0 * std::log2(s.cycle / c4_points));
    s.top = top;

    const double top_hz = pitch_hz(top);
    const double limit = std::min(static_cast<double>(v.top_hz), mix_rate / 2.0);
    int count = static_cast<int>(std::floor(limit / top_hz));
    if (count * top_hz >= mix_rate / 2.0) --count;
    count = std::clamp(count, 1, static_cast<int>(s.cycle / 2 - 1));
    // Where the note table leaves a short cycle, fewer harmonics keep the mixer's error down.
    while (count > 1 && mixer_error(v, s.cycle, count) > max_mixer_error) --count;
    s.harmonics = count;
    const std::vector<double> one = cycle(v, s.cycle, s.harmonics);

    // A bright start: the partials above the loop's, up to bright_hz (never past half
    // the mixing rate), fading out with time constant darken_ms and gone where the
    // loop starts.
    std::vector<double> bright;
    double bright_seconds = 0.0;
    if (v.bright_hz > 0) {
        int bright_count = static_cast<int>(std::floor(std::min(static_cast<double>(v.bright_hz), mix_rate / 2.0) / top_hz));
        if (bright_count * top_hz >= mix_rate / 2.0) --bright_count;
        bright_count = std::clamp(bright_count, 1, static_cast<int>(s.cycle / 2 - 1));
        if (bright_count > count) {
            bright = cycle(v, s.cycle, bright_count);
            bright_seconds = 4.0 * v.darken_ms / 1000.0;
        }
    }

    const double points_per_second = s.cycle * top_hz;  // at the top rate
    const double ramp = v.attack_ms / 1000.0 * points_per_second;
    const double head = std::max(ramp, bright_seconds * points_per_second);
    const auto head_cycles = static_cast<std::uint32_t>(std::ceil(head / s.cycle));
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(head_cycles + 1) * s.cycle);
    for (std::uint32_t c = 0; c <= head_cycles; ++c) out.insert(out.end(), one.begin(), one.end());
    if (!bright.empty()) {
        const double tau = v.darken_ms / 1000.0;
        const double end = std::exp(-bright_seconds / tau);
        for (std::size_t i = 0; i < static_cast<std::size_t>(head_cycles) * s.cycle; ++i) {
            const double t = static_cast<double>(i) / points_per_second;
            const double e = std::max(0.0, (std::exp(-t / tau) - end) / (1.0 - end));
            const std::size_t k = i % s.cycle;
            out[i] += e * (bright[k] - one[k]);
        }
    }
    for (std::size_t i = 0; i < out.size() && static_cast<double>(i) < ramp; ++i) {
        out[i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / ramp);
    }
    s.loop_start = head_cycles * s.cycle;
    s.loop_length = s.cycle;
    return out;
}

// A drum sounded at pattern note `note`: the C-4 sound sped up by the note's
// interval, rendered at the mixing rate and tuned so that note plays it point
// for point.
std::vector<double> drum(const Voice& v, int note, Sample& s)
{
    const double speed = std::pow(2.0, (note - c4) / 12.0);
    tune(s, c4 - note + 12.0 * std::log2(mix_rate / xm_c4_rate));
    s.top = note;
    const double dt = speed / mix_rate;  // seconds of the C-4 sound per point
    const double length = v.length_ms / 1000.0;
    const auto count = static_cast<std::size_t>(length / dt);
    std::vector<double> out(count);
    Noise noise;
    double phase = 0.0;
    using K = Biquad::Kind;
    Biquad thump(K::low, 2500.0, 0.7, dt), beater(K::band, 3500.0, 0.8, dt);
    Biquad snare_high(K::high, 1800.0, 0.7, dt), snare_low(K::low, 14000.0, 0.7, dt);
    Biquad hat_high(K::high, 7500.0, 0.7, dt), hat_high2(K::high, 7500.0, 0.7, dt), hat_metal(K::band, 8500.0, 1.2, dt);
    Biquad clap_band(K::band, 1200.0, 1.2, dt), clap_air(K::high, 5000.0, 0.7, dt);
    Biquad crash_high(K::high, 3500.0, 0.7, dt), crash_low(K::low, 16000.0, 0.7, dt), crash_ring(K::band, 5200.0, 6.0, dt);
    // The drums decay within their length, so they have faded before the next hit.
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) * dt;
        const double n = noise.next();
        double x = 0.0;
        switch (v.wave) {
        case Wave::kick: {
            // A sine falling fast from about 230 Hz to 48 Hz, saturated for weight,
            // with the beater's click on top.
            phase += two_pi * (48.0 + 180.0 * std::exp(-t / 0.022)) * dt;
            const double body = std::sin(phase) * std::exp(-t / (length / 2.2));
            x = std::tanh(2.2 * body) / std::tanh(2.2) + 0.55 * beater(n) * std::exp(-t / 0.0025) +
                0.25 * thump(n) * std::exp(-t / 0.006);
            break;
        }
        case Wave::tom: {
            phase += two_pi * (95.0 + 60.0 * std::exp(-t / 0.04)) * dt;
            x = std::sin(phase) * std::exp(-t / (length / 2.5)) + 0.25 * thump(n) * std::exp(-t / 0.008);
            break;
        }
        case Wave::snare: {
            // A body that drops a little in pitch, and bright noise that outlasts it.
            phase += two_pi * (175.0 + 40.0 * std::exp(-t / 0.015)) * dt;
            const double body = 0.7 * std::sin(phase) * std::exp(-t / (length / 5.0)) +
                                0.3 * std::sin(1.87 * phase) * std::exp(-t / (length / 8.0));
            x = body + 0.95 * snare_low(snare_high(n)) * std::exp(-t / (length / 3.5));
            break;
        }
        case Wave::clap: {
            // Three quick claps, then the room.
            double level = 0.0;
            for (const double at : {0.0, 0.011, 0.022}) {
                if (t >= at) level += std::exp(-(t - at) / 0.004);
            }
            if (t >= 0.03) level += 0.6 * std::exp(-(t - 0.03) / (length / 4.0));
            x = (clap_band(n) + 0.4 * clap_air(n)) * level;
            break;
        }
        // Cymbals ring for as long as the score makes them: a closed hat is a short one.
        // Its metal: six square waves at inharmonic ratios (the drum machines' recipe),
        // band-passed around 8.5 kHz, over bright noise.
        case Wave::hat: {
            double metal = 0.0;
            for (const double hz : {205.3, 304.4, 369.6, 522.7, 540.0, 800.0}) {
                metal += std::sin(two_pi * hz * 2.0 * t) >= 0.0 ? 1.0 : -1.0;
            }
            x = (0.8 * hat_high2(hat_high(n)) + 0.22 * hat_metal(metal)) * std::exp(-t / (length / 3.5));
            break;
        }
        case Wave::crash: {
            const double wash = crash_low(crash_high(n));
            x = (wash + 0.5 * crash_ring(wash)) * std::exp(-t / (length / 3.0));
            break;
        }
        default: break;
        }
        out[i] = x;
    }
    // Ramp in over 0.3 ms and out over the last 20 ms (or a quarter of a short drum):
    // the sample ends in silence.
    const auto in = std::min<std::size_t>(count, static_cast<std::size_t>(0.0003 / dt) + 1);
    for (std::size_t i = 0; i < in; ++i) out[i] *= static_cast<double>(i) / static_cast<double>(in);
    const auto fade = std::min<std::size_t>(count / 4, static_cast<std::size_t>(0.02 / dt) + 1);
    for (std::size_t i = 0; i < fade; ++i) {
        out[count - 1 - i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(fade));
    }
    return out;
}

// Fadeout per tick that brings a note to silence release_ms after key off.
int fadeout_for(int release_ms, int bpm)
{
    const double ticks = release_ms / (2500.0 / bpm);
    const double per_tick = ticks > 0.0 ? std::ceil(32768.0 / ticks) : 0xFFF;
    return static_cast<int>(std::clamp(per_tick, 1.0, static_cast<double>(0xFFF)));
}

}  // namespace

double pitch_hz(double pitch) { return 440.0 * std::pow(2.0, (pitch - 57.0) / 12.0); }

double playback_rate(const Sample& sample, double pitch)
{
    return xm_c4_rate * std::pow(2.0, (pitch + sample.relative_note + sample.finetune / 128.0 - c4) / 12.0);
}

Instrument synthesise(const Voice& voice, std::span<const NoteUse> uses, int bpm)
{
    Instrument ins;
    ins.envelope = voice.envelope;
    ins.sustain = voice.sustain;
    if (ins.envelope.empty()) {
        // Flat, held until key off, so the fadeout makes the release.
        ins.envelope = {{0, 64}, {1, 64}};
        ins.sustain = 0;
    }
    ins.fadeout = voice.fadeout ? *voice.fadeout : fadeout_for(voice.release_ms, bpm);

    const bool is_drum = wave_is_drum(voice.wave);
    const auto ranges = note_ranges(note_spans(uses), is_drum ? 1 : range_semitones);
    std::vector<std::vector<double>> shapes;
    for (const Range& r : ranges) {
        Sample s;
        s.bits = voice.bits;
        shapes.push_back(is_drum ? drum(voice, r.low, s) : pitched(voice, r.top, s));
        ins.samples.push_back(s);
    }
    for (std::size_t note = 0; note < ins.note_map.size(); ++note) {
        std::size_t index = 0;
        while (index + 1 < ranges.size() && ranges[index].high < static_cast<int>(note)) ++index;
        ins.note_map[note] = static_cast<std::uint8_t>(index);
    }

    // One gain for all the instrument's samples, its loudest point at 90 % of
    // full range, so the note ranges keep one level.
    double peak = 0.0;
    for (const auto& shape : shapes) {
        for (const double x : shape) peak = std::max(peak, std::abs(x));
    }
    const double full = voice.bits == 16 ? 32767.0 : 127.0;
    const double gain = peak > 0.0 ? 0.9 * full / peak : 0.0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        auto& points = ins.samples[i].points;
        points.reserve(shapes[i].size());
        for (const double x : shapes[i]) {
            points.push_back(static_cast<std::int16_t>(std::clamp(std::round(x * gain), -full, full)));
        }
    }
    return ins;
}

std::vector<Instrument> synthesise_score(const Score& score)
{
    const auto uses = note_uses(score);
    std::vector<Instrument> out;
    for (std::size_t i = 0; i < score.instruments.size(); ++i) {
        std::vector<NoteUse> own;
        for (const NoteUse& u : uses) {
            if (u.instrument == static_cast<int>(i) + 1) own.push_back(u);
        }
        out.push_back(synthesise(score.instruments[i], own, score.bpm));
    }
    return out;
}

}  // namespace composer
