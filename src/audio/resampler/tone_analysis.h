#pragma once
// Measures a resampled test tone: its amplitude by a least-squares sine fit, and everything that
// is not that sine (distortion and noise). Used by the resampler's tests and benchmarks.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace app_lib::audio::resampler {

struct ToneFit {
  double amplitude = 0;
  double residual_power = 0;  // mean square of signal minus fitted sine and offset
  double power = 0;           // mean square of the signal
  double thd_n_db() const { return 10.0 * std::log10(residual_power / (amplitude * amplitude / 2.0)); }
};

inline ToneFit fit_tone(const std::vector<float>& y, double frequency, double rate, std::size_t skip) {
  // Normal equations of y ≈ a·sin + b·cos + c.
  double m[3][3] = {}, v[3] = {};
  std::size_t end = y.size() > skip ? y.size() - skip : 0;
  for (std::size_t i = skip; i < end; ++i) {
    double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
    double basis[3] = {std::sin(w), std::cos(w), 1.0};
    for (int r = 0; r < 3; ++r) {
      v[r] += basis[r] * y[i];
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
    }
  }
  // Gaussian elimination on the 3×3 system.
  for (int p = 0; p < 3; ++p) {
    for (int r = p + 1; r < 3; ++r) {
      double f = m[r][p] / m[p][p];
      for (int c = p; c < 3; ++c) m[r][c] -= f * m[p][c];
      v[r] -= f * v[p];
    }
  }
  double x[3];
  for (int r = 2; r >= 0; --r) {
    double s = v[r];
    for (int c = r + 1; c < 3; ++c) s -= m[r][c] * x[c];
    x[r] = s / m[r][r];
  }
  ToneFit fit;
  fit.amplitude = std::hypot(x[0], x[1]);
  std::size_t n = 0;
  for (std::size_t i = skip; i < end; ++i, ++n) {
    double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
    double e = y[i] - (x[0] * std::sin(w) + x[1] * std::cos(w) + x[2]);
    fit.residual_power += e * e;
    fit.power += static_cast<double>(y[i]) * y[i];
  }
  if (n) {
    fit.residual_power /= static_cast<double>(n);
    fit.power /= static_cast<double>(n);
  }
  return fit;
}

inline std::vector<float> sine(double frequency, double rate, std::size_t samples, double amplitude) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  return out;
}

}  // namespace app_lib::audio::resampler
