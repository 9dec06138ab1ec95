/*
 * Measures a whole interleaved stereo 16-bit render. One pass over the frames gathers the peak,
 * clipped count, per-channel sums and the cross products behind DC, correlation and mid/side.
 * Separate helpers then compute the Welch share above 12 kHz, the widest 10 s balance lean from
 * prefix sums, and libebur128's integrated loudness, loudness range and per-half short-term
 * maxima. The spectral and balance figures are written even when a libebur128 step fails and the
 * function returns false.
 */
#include "render_figures.h"

#include <ebur128.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

double decibels(double ratio) { return ratio > 0 ? 10.0 * std::log10(ratio) : -INFINITY; }

// All frames go to one state at once. The && chain stops at the first failure and leaves the later
// fields untouched, and the state is destroyed on both outcomes.
bool measure_loudness(std::span<const std::int16_t> frames, int rate, RenderFigures& figures) {
  ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_LRA);
  if (state == nullptr) return false;
  const bool ok = ebur128_add_frames_short(state, frames.data(), frames.size() / 2) == EBUR128_SUCCESS &&
                  ebur128_loudness_global(state, &figures.integrated_lufs) == EBUR128_SUCCESS &&
                  ebur128_loudness_range(state, &figures.loudness_range_lu) == EBUR128_SUCCESS;
  ebur128_destroy(&state);
  return ok;
}

// Power spectrum summed over Hann-windowed blocks of each channel (Welch), then the
// share of the bins above 12 kHz.
double energy_above(std::span<const std::int16_t> frames, int rate, double cutoff_hz) {
  constexpr int block = 8192;
  std::vector<double> in(block);
  std::vector<std::complex<double>> out(block / 2 + 1);
  // The plan is made once for these fixed in and out buffers and reused for every block and
  // channel.
  fftw_plan plan = fftw_plan_dft_r2c_1d(block, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
  std::vector<double> window(block);
  for (int i = 0; i < block; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / block);
  const std::size_t count = frames.size() / 2;
  // The first bin counted as high. At 48 kHz, 12000 * 8192 / 48000 = 2048 exactly, so bin 2048
  // counts. At 44.1 kHz it is 2229.1, which rounds up to 2230.
  const int first_high = static_cast<int>(std::ceil(cutoff_hz * block / rate));
  double high = 0;
  double all = 0;
  // Blocks overlap by half and a trailing partial block is dropped. A render shorter than 8192
  // frames gives no blocks, so the result is -INFINITY.
  for (std::size_t start = 0; start + block <= count; start += block / 2) {
    for (int channel = 0; channel < 2; ++channel) {
      for (int i = 0; i < block; ++i) in[i] = window[i] * frames[(start + i) * 2 + channel];
      fftw_execute(plan);
      for (int k = 0; k <= block / 2; ++k) {
        const double power = std::norm(out[k]);
        all += power;
        if (k >= first_high) high += power;
      }
    }
  }
  fftw_destroy_plan(plan);
  return all > 0 ? decibels(high / all) : -INFINITY;
}

// Short-term loudness every 0.1 s; the loudest window wholly in each half.
bool measure_halves(std::span<const std::int16_t> frames, int rate, RenderFigures& figures) {
  ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_S);
  if (state == nullptr) return false;
  const std::size_t count = frames.size() / 2;
  // One hop is 0.1 s of frames, for example 4800 at 48 kHz.
  const auto hop = static_cast<std::size_t>(rate / 10);
  const double half = static_cast<double>(count) / rate / 2;
  figures.loudest_first_half_lufs = -INFINITY;
  figures.loudest_second_half_lufs = -INFINITY;
  bool ok = true;
  for (std::size_t start = 0; ok && start + hop <= count; start += hop) {
    ok = ebur128_add_frames_short(state, frames.data() + 2 * start, hop) == EBUR128_SUCCESS;
    const double end = static_cast<double>(start + hop) / rate;
    double lufs = -INFINITY;
    // Nothing is read before 3 s, when the short-term window is first full. A failed add ends the
    // loop through its ok condition.
    if (!ok || end < 3.0 || ebur128_loudness_shortterm(state, &lufs) != EBUR128_SUCCESS) continue;
    // A window counts for the first half if it ends by the middle and for the second if it starts
    // (end - 3) at or after it. For a 60 s song, a window ending at 31 s straddles the middle and
    // counts for neither.
    if (end <= half + 1e-9) {
      figures.loudest_first_half_lufs = std::max(figures.loudest_first_half_lufs, lufs);
    } else if (end - 3.0 >= half - 1e-9 && lufs > figures.loudest_second_half_lufs) {
      figures.loudest_second_half_lufs = lufs;
      // The strict > keeps the earliest of equal maxima.
      figures.loudest_second_half_at = end;
    }
  }
  ebur128_destroy(&state);
  return ok;
}

// Windows quieter than -50 dBFS RMS are left out: a fade's last breath leans anywhere.
void measure_balance(std::span<const std::int16_t> frames, int rate, RenderFigures& figures) {
  const std::size_t count = frames.size() / 2;
  const auto window = static_cast<std::size_t>(10 * rate);
  const auto hop = static_cast<std::size_t>(rate);
  // Prefix sums of squares, with count + 1 entries, so each window's energy is one subtraction.
  std::vector<double> ll(count + 1, 0), rr(count + 1, 0);  // running sums
  for (std::size_t i = 0; i < count; ++i) {
    ll[i + 1] = ll[i] + static_cast<double>(frames[2 * i]) * frames[2 * i];
    rr[i + 1] = rr[i] + static_cast<double>(frames[2 * i + 1]) * frames[2 * i + 1];
  }
  // This is the mean square of -50 dBFS against 32768: an amplitude of about 103.6, squared to
  // about 10737.
  const double quiet = std::pow(32768.0 * std::pow(10.0, -50.0 / 20.0), 2);
  figures.widest_lean_db = 0;
  // Windows of 10 s start every second. A render shorter than 10 s still gets one window from 0 to
  // its end, and the break below stops after that window.
  for (std::size_t start = 0; start + window <= count || (start == 0 && count > 0); start += hop) {
    const std::size_t end = std::min(count, start + window);
    const double l = ll[end] - ll[start];
    const double r = rr[end] - rr[start];
    if ((l + r) / 2 / static_cast<double>(end - start) < quiet) continue;
    // A side in silence leans as far as the figure goes.
    const double lean = std::clamp(decibels(l / r), -99.0, 99.0);
    // Only a strictly wider lean replaces the current one, so ties keep the earliest window.
    if (std::abs(lean) > std::abs(figures.widest_lean_db)) {
      figures.widest_lean_db = lean;
      figures.widest_lean_at = static_cast<double>(start) / rate;
    }
    if (end == count) break;
  }
}

}  // namespace

bool render_figures_measure(std::span<const std::int16_t> frames, int rate, RenderFigures& figures) {
  const std::size_t count = frames.size() / 2;
  figures.seconds = static_cast<double>(count) / rate;
  int peak = 0;
  double sum_l = 0, sum_r = 0, ll = 0, rr = 0, lr = 0;
  figures.clipped = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int l = frames[2 * i];
    const int r = frames[2 * i + 1];
    peak = std::max({peak, std::abs(l), std::abs(r)});
    // Each channel is counted on its own, so one frame can add 2.
    figures.clipped += (l == 32767 || l == -32768) + (r == 32767 || r == -32768);
    sum_l += l;
    sum_r += r;
    ll += static_cast<double>(l) * l;
    rr += static_cast<double>(r) * r;
    lr += static_cast<double>(l) * r;
  }
  // abs(-32768) is 32768, so a full negative sample reads as 0 dBFS.
  figures.sample_peak_dbfs = peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -INFINITY;
  figures.dc_left = count > 0 ? sum_l / static_cast<double>(count) : 0;
  figures.dc_right = count > 0 ? sum_r / static_cast<double>(count) : 0;
  figures.correlation = ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 0;
  // mid = (L+R)/2, side = (L-R)/2: their energies are (ll + rr +- 2 lr) / 4.
  figures.side_under_mid_db = decibels((ll + rr + 2 * lr) / (ll + rr - 2 * lr));
  figures.above_12k_db = energy_above(frames, rate, 12000.0);
  measure_balance(frames, rate, figures);
  // measure_halves runs only if measure_loudness succeeds.
  return measure_loudness(frames, rate, figures) && measure_halves(frames, rate, figures);
}
