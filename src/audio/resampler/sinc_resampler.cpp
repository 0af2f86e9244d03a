#include "audio/resampler/sinc_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace app_lib::audio::resampler {
namespace {

double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// Window shape: about 60 dB of side-lobe rejection within a 32-tap support.
constexpr double kKaiserBeta = 6.5;
// Cutoff as a share of the lower Nyquist frequency: leaves the transition band below it.
constexpr double kCutoff = 0.86;

}  // namespace

SincResampler::SincResampler(std::uint32_t input_rate, std::uint32_t output_rate, std::size_t input_frames,
                             std::size_t output_frames)
    : input_frames_(input_frames), output_frames_(output_frames) {
  auto g = std::gcd(input_rate, output_rate);
  up_ = output_rate / g;
  down_ = input_rate / g;
  // Normalised cutoff in cycles per input sample ×2: 1.0 is the input Nyquist frequency.
  double fc = kCutoff * std::min(1.0, static_cast<double>(up_) / down_);
  const double half = kTaps / 2.0;
  const double i0_beta = bessel_i0(kKaiserBeta);
  taps_.assign(static_cast<std::size_t>(up_) * kTaps, 0.0f);
  std::vector<double> phase(kTaps);
  for (std::uint32_t p = 0; p < up_; ++p) {
    double frac = static_cast<double>(p) / up_;
    double sum = 0;
    for (std::size_t k = 0; k < kTaps; ++k) {
      // Distance of the input sample x[n0 - k] from the delayed output instant.
      double dist = half - static_cast<double>(k) - frac;
      double arg = fc * dist;
      double sinc = arg == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
      double r = dist / half;
      double w = std::abs(r) >= 1.0 ? 0.0 : bessel_i0(kKaiserBeta * std::sqrt(1.0 - r * r)) / i0_beta;
      phase[k] = sinc * w;
      sum += phase[k];
    }
    // Unit gain at DC for every phase.
    for (std::size_t k = 0; k < kTaps; ++k)
      taps_[p * kTaps + (kTaps - 1 - k)] = static_cast<float>(phase[k] / sum);
  }
  history_.assign(kTaps - 1 + input_frames_, 0.0f);
}

std::size_t SincResampler::process(std::span<const float> input, std::span<float> output) {
  std::copy_n(input.begin(), std::min(input.size(), input_frames_), history_.begin() + (kTaps - 1));
  const float* hist = history_.data();
  std::uint64_t pos = 0;
  for (std::size_t j = 0; j < output_frames_; ++j, pos += down_) {
    std::size_t n0 = static_cast<std::size_t>(pos / up_);
    std::size_t p = static_cast<std::size_t>(pos % up_);
    const float* x = hist + n0;  // x[n0 - 31] … x[n0] of the block, shifted by the history
    const float* h = taps_.data() + p * kTaps;
    float acc = 0.0f;
    for (std::size_t k = 0; k < kTaps; ++k) acc += h[k] * x[k];
    output[j] = acc;
  }
  std::copy(history_.end() - (kTaps - 1), history_.end(), history_.begin());
  return output_frames_;
}

void SincResampler::reset() { std::fill(history_.begin(), history_.end(), 0.0f); }

}  // namespace app_lib::audio::resampler
