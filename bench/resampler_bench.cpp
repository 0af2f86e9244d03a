// Our 32-tap sinc resampler against libsoxr at its high quality, 48 kHz to 16 kHz: speed per
// second of audio, and quality on a 1 kHz sine (gain error, THD+N) and a 12 kHz tone (rejection).
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>

#include "audio/processing.h"
#include "audio/resampler/sinc_resampler.h"
#include "audio/resampler/tone_analysis.h"

namespace {

using namespace app_lib::audio;
using namespace app_lib::audio::resampler;

constexpr std::uint32_t kRate = 48000;

std::vector<float> ours(const std::vector<float>& input) {
  auto block = *resampler_block_for(kRate);
  SincResampler r(kRate, 16000, block.input_frames, block.output_frames);
  std::vector<float> out(input.size() / block.input_frames * block.output_frames);
  for (std::size_t i = 0, o = 0; i + block.input_frames <= input.size(); i += block.input_frames, o += block.output_frames)
    r.process(std::span(input).subspan(i, block.input_frames), std::span(out).subspan(o, block.output_frames));
  return out;
}

std::vector<float> sox(const std::vector<float>& input) {
  soxr_error_t error = nullptr;
  auto quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t s = soxr_create(kRate, 16000, 1, &error, nullptr, &quality, nullptr);
  std::vector<float> out(input.size() / 3 + 64);
  std::size_t done_in = 0, done_out = 0, tail = 0;
  // The same 10 ms blocks as the capture path, then the end.
  std::size_t produced = 0;
  for (std::size_t i = 0; i + 480 <= input.size(); i += 480) {
    soxr_process(s, input.data() + i, 480, &done_in, out.data() + produced, out.size() - produced, &done_out);
    produced += done_out;
  }
  soxr_process(s, nullptr, 0, nullptr, out.data() + produced, out.size() - produced, &tail);
  produced += tail;
  soxr_delete(s);
  out.resize(produced);
  return out;
}

template <class F>
void quality(benchmark::State& bench, F resample) {
  auto tone = resample(sine(1000, kRate, kRate * 2, 0.5));
  auto fit = fit_tone(tone, 1000, 16000, 800);
  auto alias = resample(sine(12000, kRate, kRate * 2, 0.5));
  double power = 0;
  for (std::size_t i = 800; i + 800 < alias.size(); ++i) power += static_cast<double>(alias[i]) * alias[i];
  power /= static_cast<double>(alias.size() - 1600);
  bench.counters["gain_error_db"] = std::abs(20 * std::log10(fit.amplitude / 0.5));
  bench.counters["thd_n_db"] = fit.thd_n_db();
  bench.counters["rejection_db"] = 10 * std::log10(0.125 / power);
}

template <class F>
void speed(benchmark::State& bench, F resample) {
  auto second = sine(440, kRate, kRate, 0.5);
  for (auto _ : bench) benchmark::DoNotOptimize(resample(second));
  bench.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
  quality(bench, resample);
}

void BM_SincResampler(benchmark::State& s) { speed(s, ours); }
void BM_SoxrHighQuality(benchmark::State& s) { speed(s, sox); }

BENCHMARK(BM_SincResampler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoxrHighQuality)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
