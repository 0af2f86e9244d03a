// The capture callback per second of 48 kHz stereo float input: mixdown, raw write, resampling,
// processed write, level, PCM frame and its Base64, with and without preprocessing. The
// realtime_factor counter is seconds of audio handled per second of one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "audio/capture.h"
#include "tests/native/test_app.h"

namespace {

using namespace app_lib;

// Events are dropped: the shell's delivery is not part of the callback's cost.
class DropEvents : public test::TestApp {
 public:
  void emit(std::string_view, const Json&) override {}
  void emit_to(std::string_view, std::string_view, const Json&) override {}
};

void run_callback(benchmark::State& bench, bool preprocessing) {
  if (preprocessing) ::setenv("VUMO_ENABLE_VOICE_PREPROCESSING", "1", 1);
  else ::unsetenv("VUMO_ENABLE_VOICE_PREPROCESSING");
  DropEvents app;
  auto dir = *app.app_data_dir();
  std::filesystem::create_directories(dir);
  constexpr std::uint32_t rate = 48000;
  audio::CaptureContext ctx;
  ctx.app = &app;
  ctx.params = audio::capture_params_for({2, rate, platform::audio::SampleFormat::F32}, true);
  ctx.sink = audio::make_capture_sink(*audio::WavWriter::create(dir, "raw.wav", rate),
                                      *audio::WavWriter::create(dir, "processed.wav", 16000), ctx.params);
  if (preprocessing && !ctx.sink->lock()->processing.has_preprocessor()) {
    bench.SkipWithError("the preprocessing module could not be set up");
    return;
  }

  // One second of speech-like input in 10 ms buffers, as the sound server delivers them.
  std::vector<float> second(rate * 2);
  for (std::size_t i = 0; i < rate; ++i) {
    float t = static_cast<float>(i) / rate;
    float s = 0.3f * std::sin(2 * 3.14159265f * 220 * t) * (0.5f + 0.5f * std::sin(2 * 3.14159265f * 3 * t));
    second[2 * i] = s;
    second[2 * i + 1] = s * 0.9f;
  }
  constexpr std::size_t buffer = 480 * 2;
  for (auto _ : bench) {
    for (std::size_t off = 0; off < second.size(); off += buffer)
      audio::process_capture_buffer(ctx, platform::audio::SampleFormat::F32, second.data() + off, buffer);
    benchmark::ClobberMemory();
  }
  bench.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
  ::unsetenv("VUMO_ENABLE_VOICE_PREPROCESSING");
}

void BM_CaptureCallback(benchmark::State& s) { run_callback(s, false); }
void BM_CaptureCallbackWithPreprocessing(benchmark::State& s) { run_callback(s, true); }

BENCHMARK(BM_CaptureCallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureCallbackWithPreprocessing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
