#include "note_check.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

constexpr double harmonic_tolerance_hz = 4.8;
constexpr double edge_seconds = 0.003;

// The 4-term Blackman-Harris window: side lobes 92 dB down, main lobe 4 bins each side,
// so with 1 Hz bins a harmonic's own energy stays within the 4.8 Hz it is allowed.
std::vector<double> blackman_harris(std::size_t size) {
  std::vector<double> window(size);
  for (std::size_t i = 0; i < size; ++i) {
    const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size);
    window[i] = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
  }
  return window;
}

// The peak of power near bin around (within reach bins), interpolated on a parabola
// through the log powers; in bins.
double peak_bin(const std::vector<double>& power, double around, double reach) {
  const auto last = static_cast<std::ptrdiff_t>(power.size()) - 2;
  const auto low = std::clamp(static_cast<std::ptrdiff_t>(std::floor(around - reach)), std::ptrdiff_t{1}, last);
  const auto high = std::clamp(static_cast<std::ptrdiff_t>(std::ceil(around + reach)), std::ptrdiff_t{1}, last);
  auto best = low;
  for (auto k = low; k <= high; ++k) {
    if (power[static_cast<std::size_t>(k)] > power[static_cast<std::size_t>(best)]) best = k;
  }
  const auto at = static_cast<std::size_t>(best);
  const double a = std::log(power[at - 1] + 1e-300);
  const double b = std::log(power[at] + 1e-300);
  const double c = std::log(power[at + 1] + 1e-300);
  const double bend = a - 2 * b + c;
  return static_cast<double>(best) + (bend < 0 ? 0.5 * (a - c) / bend : 0.0);
}

}  // namespace

NoteFigures note_check_measure(std::span<const std::int16_t> frames, int rate, double off_seconds, int note) {
  NoteFigures figures;
  const std::size_t count = frames.size() / 2;
  std::vector<double> mono(count);
  for (std::size_t i = 0; i < count; ++i) mono[i] = static_cast<double>(frames[2 * i]) + frames[2 * i + 1];
  const auto first = std::find_if(mono.begin(), mono.end(), [](double v) { return v != 0; });
  if (first == mono.end()) {
    figures.silent = true;
    return figures;
  }
  const auto onset = static_cast<std::size_t>(first - mono.begin());
  const auto last = static_cast<std::size_t>(
      std::find_if(mono.rbegin(), mono.rend(), [](double v) { return v != 0; }).base() - mono.begin() - 1);
  // The release has ended if the render goes on in silence for a while after it.
  figures.ended = last + static_cast<std::size_t>(0.05 * rate) < count;

  const auto window_size = static_cast<std::size_t>(note_check_window_seconds * rate);
  const auto off = std::min(count, static_cast<std::size_t>(off_seconds * rate));
  const std::size_t window_start = off > window_size ? off - window_size : 0;
  double energy = 0;
  double held_step = 0;
  for (std::size_t i = window_start; i < off; ++i) {
    energy += mono[i] * mono[i];
    if (i > window_start) held_step = std::max(held_step, std::abs(mono[i] - mono[i - 1]));
  }
  figures.held_rms = std::sqrt(energy / static_cast<double>(std::max<std::size_t>(1, off - window_start)));
  const double rms = std::max(figures.held_rms, 1e-9);
  figures.wave_step = held_step / rms;

  // Steps in the first and last 3 ms, counting the one out of and into the silence.
  const auto edge = static_cast<std::size_t>(edge_seconds * rate);
  auto sample = [&](std::size_t i) { return i < count ? mono[i] : 0.0; };
  double edge_step = 0;
  for (std::size_t i = onset; i <= onset + edge && i < count; ++i) {
    edge_step = std::max(edge_step, std::abs(mono[i] - (i > 0 ? mono[i - 1] : 0.0)));
  }
  if (figures.ended) {
    for (std::size_t i = last > edge ? last - edge : 1; i <= last + 1; ++i) {
      edge_step = std::max(edge_step, std::abs(sample(i) - sample(i - 1)));
    }
  }
  figures.edge_step = edge_step / rms;
  const double out_of_silence = std::abs(mono[onset]);
  const double into_silence = figures.ended ? std::abs(mono[last]) : 0.0;
  figures.click_step = std::max({out_of_silence, into_silence, edge_step - held_step, 0.0}) / rms;

  // The spectrum of the held window.
  const std::size_t size = off - window_start;
  std::vector<double> in(size);
  const std::vector<double> window = blackman_harris(size);
  for (std::size_t i = 0; i < size; ++i) in[i] = window[i] * mono[window_start + i];
  std::vector<std::complex<double>> out(size / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(size), in.data(),
                                        reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  std::vector<double> power(out.size());
  for (std::size_t k = 0; k < out.size(); ++k) power[k] = std::norm(out[k]);
  const double bin_hz = static_cast<double>(rate) / static_cast<double>(size);

  // Tuning: the fundamental's peak within a half semitone of the note, then refined by a
  // least-squares fit over every harmonic within 50 dB of the strongest.
  const double nominal = 440.0 * std::pow(2.0, (note - 57) / 12.0);
  const double fundamental = peak_bin(power, nominal / bin_hz, nominal / bin_hz * (std::pow(2.0, 1 / 24.0) - 1)) * bin_hz;
  const double strongest = *std::max_element(power.begin() + 1, power.end());
  double fit_num = 0;
  double fit_den = 0;
  for (int h = 1; h * fundamental < rate / 2.0 - 5 * bin_hz; ++h) {
    const double bin = peak_bin(power, h * fundamental / bin_hz, 3);
    if (power[static_cast<std::size_t>(std::lround(bin))] < strongest * 1e-5) continue;
    fit_num += bin * bin_hz * h;
    fit_den += static_cast<double>(h) * h;
  }
  const double f0 = fit_den > 0 ? fit_num / fit_den : fundamental;
  figures.cents = 1200.0 * std::log2(f0 / nominal);

  double whole = 0;
  double off_harmonic = 0;
  for (std::size_t k = 0; k < power.size(); ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    whole += power[k];
    if (std::abs(f - std::round(f / f0) * f0) > harmonic_tolerance_hz) off_harmonic += power[k];
  }
  figures.off_harmonic_db = off_harmonic > 0 ? 10.0 * std::log10(off_harmonic / whole) : -INFINITY;
  return figures;
}
