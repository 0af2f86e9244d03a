#pragma once
// A push resampler between two rates whose ratio is L/M in lowest terms: every block of exactly
// `input_frames` samples (a whole number of M-sample periods) gives exactly `output_frames`
// samples. A 32-tap Kaiser-windowed sinc, one tap set per output phase, computed at
// construction; the output is delayed by half the kernel, 16 input samples.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace app_lib::audio::resampler {

class SincResampler {
 public:
  static constexpr std::size_t kTaps = 32;

  // input_frames / output_frames must equal input_rate / output_rate.
  SincResampler(std::uint32_t input_rate, std::uint32_t output_rate, std::size_t input_frames,
                std::size_t output_frames);

  std::size_t input_frames() const { return input_frames_; }
  std::size_t output_frames() const { return output_frames_; }

  // Resamples one block; `input` holds input_frames samples, `output` room for output_frames.
  // Answers the number of samples produced (always output_frames). Never allocates.
  std::size_t process(std::span<const float> input, std::span<float> output);

  // Back to silence, as if new.
  void reset();

 private:
  std::uint32_t up_;    // L
  std::uint32_t down_;  // M
  std::size_t input_frames_;
  std::size_t output_frames_;
  std::vector<float> taps_;     // up_ phases × kTaps, reversed for a forward dot product
  std::vector<float> history_;  // kTaps - 1 previous samples, then one block
};

}  // namespace app_lib::audio::resampler
