// Our 32-tap sinc resampler against libsoxr at its high quality, 48 kHz to 16 kHz, both pushed
// the capture path's 10 ms blocks. Speed is the steady state: each resampler is built once and
// the timed loop only pushes audio through it. Quality is a frequency sweep measured on both in
// the same run: gain error in the passband (1, 3.4, 6, 7 kHz), rejection of what would alias
// (8.5, 10, 12.1 kHz), and THD+N at 1 kHz.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <memory>
#include <string>

#include "audio/processing.h"
#include "audio/resampler/sinc_resampler.h"
#include "audio/resampler/tone_analysis.h"

namespace {

using namespace app_lib::audio;
using namespace app_lib::audio::resampler;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kOut = 16000;
constexpr std::size_t kBlock = 480;  // 10 ms at 48 kHz

// One resampler fed block by block; `push` answers how many output samples it wrote.
class Ours {
 public:
  Ours() : block_(*resampler_block_for(kRate)), r_(kRate, kOut, block_.input_frames, block_.output_frames) {}
  std::size_t push(std::span<const float> in, std::span<float> out) {
    std::size_t produced = 0;
    for (std::size_t i = 0; i + block_.input_frames <= in.size(); i += block_.input_frames)
      produced += r_.process(in.subspan(i, block_.input_frames), out.subspan(produced, block_.output_frames));
    return produced;
  }

 private:
  ResamplerBlock block_;
  SincResampler r_;
};

class Sox {
 public:
  Sox() {
    soxr_error_t error = nullptr;
    auto quality = soxr_quality_spec(SOXR_HQ, 0);
    s_ = soxr_create(kRate, kOut, 1, &error, nullptr, &quality, nullptr);
  }
  ~Sox() { soxr_delete(s_); }
  Sox(const Sox&) = delete;
  Sox& operator=(const Sox&) = delete;
  std::size_t push(std::span<const float> in, std::span<float> out) {
    std::size_t produced = 0;
    for (std::size_t i = 0; i + kBlock <= in.size(); i += kBlock) {
      std::size_t done_in = 0, done_out = 0;
      soxr_process(s_, in.data() + i, kBlock, &done_in, out.data() + produced, out.size() - produced, &done_out);
      produced += done_out;
    }
    return produced;
  }

 private:
  soxr_t s_ = nullptr;
};

template <class R>
std::vector<float> resample_tone(double frequency) {
  R r;
  auto in = sine(frequency, kRate, kRate * 2, 0.5);
  std::vector<float> out(in.size() / 3 + 64);
  out.resize(r.push(in, out));
  return out;
}

template <class R>
void sweep(benchmark::State& bench) {
  for (double khz : {1.0, 3.4, 6.0, 7.0}) {
    auto fit = fit_tone(resample_tone<R>(khz * 1000), khz * 1000, kOut, 800);
    bench.counters["gain_db@" + std::to_string(khz).substr(0, 3) + "k"] = 20 * std::log10(fit.amplitude / 0.5);
    if (khz == 1.0) bench.counters["thd_n_db@1k"] = fit.thd_n_db();
  }
  for (double khz : {8.5, 10.0, 12.1}) {
    auto alias = resample_tone<R>(khz * 1000);
    double power = 0;
    for (std::size_t i = 800; i + 800 < alias.size(); ++i) power += static_cast<double>(alias[i]) * alias[i];
    power /= static_cast<double>(alias.size() - 1600);
    bench.counters["reject_db@" + std::to_string(khz).substr(0, khz < 10 ? 3 : 4) + "k"] = 10 * std::log10(0.125 / power);
  }
}

template <class R>
void steady_state(benchmark::State& bench) {
  R r;
  auto second = sine(440, kRate, kRate, 0.5);
  std::vector<float> out(second.size() / 3 + 64);
  for (auto _ : bench) {
    benchmark::DoNotOptimize(r.push(second, out));
    benchmark::ClobberMemory();
  }
  bench.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
  sweep<R>(bench);
}

void BM_SincResampler(benchmark::State& s) { steady_state<Ours>(s); }
void BM_SoxrHighQuality(benchmark::State& s) { steady_state<Sox>(s); }

BENCHMARK(BM_SincResampler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoxrHighQuality)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
