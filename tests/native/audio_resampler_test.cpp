// The sinc resampler's block contract, delay and quality.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/processing.h"
#include "audio/resampler/sinc_resampler.h"
#include "audio/resampler/tone_analysis.h"

namespace app_lib::audio::resampler {
namespace {

// Feeds the input in whole blocks of the size resampler_block_for gives for the rate; a tail
// shorter than one block is dropped. The optional is dereferenced unchecked, so the rate must be
// one it knows.
std::vector<float> run(std::uint32_t rate, const std::vector<float>& input) {
  auto block = *resampler_block_for(rate);
  SincResampler r(rate, 16000, block.input_frames, block.output_frames);
  std::vector<float> out, chunk(block.output_frames);
  for (std::size_t i = 0; i + block.input_frames <= input.size(); i += block.input_frames) {
    EXPECT_EQ(r.process(std::span(input).subspan(i, block.input_frames), chunk), block.output_frames);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

TEST(SincResampler, PassesAOneKilohertzToneCleanly) {
  for (std::uint32_t rate : {48000u, 44100u, 8000u, 22050u, 96000u, 11025u}) {
    SCOPED_TRACE(rate);
    auto out = run(rate, sine(1000, rate, rate * 2, 0.5));
    auto block = *resampler_block_for(rate);
    // Dividing first leaves out a partial last block, as the loop in run does.
    EXPECT_EQ(out.size(), rate * 2 / block.input_frames * block.output_frames);
    auto fit = fit_tone(out, 1000, 16000, 400);
    // Half a decibel lets the amplitude lie between about 0.472 and 0.530.
    EXPECT_LT(std::abs(20 * std::log10(fit.amplitude / 0.5)), 0.5);
    EXPECT_LT(fit.thd_n_db(), -60.0);
  }
}

TEST(SincResampler, RejectsWhatWouldAlias) {
  for (std::uint32_t rate : {48000u, 44100u}) {
    SCOPED_TRACE(rate);
    // 12 kHz is above 8 kHz, the highest frequency 16 kHz output can hold; unfiltered it would
    // fold back to 4 kHz.
    auto out = run(rate, sine(12000, rate, rate * 2, 0.5));
    double out_power = 0;
    // Skips 400 samples at each end, so the edges of the signal don't count as leakage; hence the
    // 800 below.
    for (std::size_t i = 400; i < out.size() - 400; ++i) out_power += out[i] * out[i];
    out_power /= static_cast<double>(out.size() - 800);
    // 0.125 is the power of a 0.5 sine (0.5² / 2), so what remains must stay below 0.00000125.
    EXPECT_GT(10 * std::log10(0.125 / out_power), 50.0);
  }
}

TEST(SincResampler, DelaysByHalfTheKernel) {
  // An impulse at input 0 peaks at 16 input samples later: output 16·160/480 ≈ 5.3 at 48 kHz.
  std::vector<float> impulse(480, 0.0f);
  impulse[0] = 1.0f;
  auto out = run(48000, impulse);
  std::size_t peak = 0;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (std::abs(out[i]) > std::abs(out[peak])) peak = i;
  EXPECT_EQ(peak, 5u);
  // At 8 kHz the delay is 16 input samples, 32 output samples.
  std::vector<float> imp8(80, 0.0f);
  imp8[0] = 1.0f;
  auto out8 = run(8000, imp8);
  std::size_t peak8 = 0;
  for (std::size_t i = 0; i < out8.size(); ++i)
    if (std::abs(out8[i]) > std::abs(out8[peak8])) peak8 = i;
  EXPECT_EQ(peak8, 32u);
}

}  // namespace
}  // namespace app_lib::audio::resampler
