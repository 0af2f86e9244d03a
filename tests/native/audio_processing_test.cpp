// Resampler choice, 16-bit conversion, PCM frames and the processing state's flush arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <sndfile.h>

#include "audio/capture.h"
#include "audio/processing.h"
#include "voice_preprocessing/voice_preprocessing.h"

namespace app_lib::audio {
namespace {

namespace fs = std::filesystem;
namespace vp = voice_preprocessing;

// A directory for one test, removed with its contents when the object goes.
struct TempDir {
  // The process id separates runs at the same time, and the random number separates directories
  // within one process.
  fs::path path = fs::temp_directory_path() / ("vumo-audio-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// Returns an empty vector when the file can't be opened. The buffer has one sample per frame, so
// it fits the mono files written here. The rate is filled in only when asked for, and only on
// success.
std::vector<short> read_wav(const fs::path& path, int* rate = nullptr) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<short> out(static_cast<std::size_t>(info.frames));
  sf_read_short(f, out.data(), info.frames);
  sf_close(f);
  if (rate) *rate = info.samplerate;
  return out;
}

TEST(StreamRate, FollowsTheResamplerChoice) {
  struct Case {
    // A block keeps the ratio of the capture rate to 16000 in whole samples. 44100 and 16000 share
    // the factor 100, which gives 441 in and 160 out; 11025 shares just 25, so it needs 441 in and
    // 640 out. 16016 shares 16, a period of 1000 outputs, and gets no block, so the stream keeps
    // the capture rate.
    std::uint32_t rate;
    std::uint32_t stream;
    std::size_t in, out;  // 0 → no sinc block
    // Counted in output samples. The values fit 256000 divided by the rate, rounded up: 8000 gives
    // 32, and 48000 gives 5.33, so 6.
    std::uint32_t delay;
  } cases[] = {
      {8000, 16000, 80, 160, 32},   {11025, 16000, 441, 640, 24}, {22050, 16000, 441, 320, 12},
      {24000, 16000, 240, 160, 11}, {32000, 16000, 320, 160, 8},  {44100, 16000, 441, 160, 6},
      {48000, 16000, 480, 160, 6},  {88200, 16000, 882, 160, 3},  {96000, 16000, 960, 160, 3},
      {11020, 16000, 0, 0, 0},      {16016, 16016, 0, 0, 0},      {16001, 16001, 0, 0, 0},
      {16000, 16000, 0, 0, 0},      {0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(stream_sample_rate_for(c.rate), c.stream);
    auto block = resampler_block_for(c.rate);
    // In these rows the output and delay columns are not compared.
    if (c.in == 0) {
      if (c.rate == 11020) {  // L = 800: one period of 800 outputs still fits
        ASSERT_TRUE(block);
        EXPECT_EQ(block->output_frames, 800u);
        EXPECT_EQ(block->input_frames, 551u);
      } else {
        EXPECT_FALSE(block);
      }
    } else {
      ASSERT_TRUE(block);
      EXPECT_EQ(block->input_frames, c.in);
      EXPECT_EQ(block->output_frames, c.out);
      EXPECT_EQ(resampler_delay_for(c.rate), c.delay);
    }
  }
  // At 16 kHz there is nothing to convert, but a resampler object still exists. That differs from
  // 0 and 16016, where creation fails.
  auto pass = CaptureResampler::create(16000);
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->kind(), CaptureResampler::Kind::PassThrough);
  EXPECT_FALSE(CaptureResampler::create(0));
  EXPECT_FALSE(CaptureResampler::create(16016));
}

TEST(Pcm16, ScalesClampsAndTruncates) {
  struct Case {
    float in;
    // The scale is 32767 in both directions and the fraction is cut off: 0.5 gives 16383.5, so
    // 16383. That makes -1.0 come out as -32767, and -32768 is reached only by clamping, as with
    // -1.1. Not-a-number becomes silence.
    std::int16_t out;
  } cases[] = {{1.0f, 32767}, {-1.0f, -32767}, {-1.1f, -32768}, {1.5f, 32767}, {0.5f, 16383}, {-0.5f, -16383},
               {0.0f, 0},     {NAN, 0},        {INFINITY, 32767}, {-INFINITY, -32768}};
  for (const auto& c : cases) EXPECT_EQ(to_pcm16(c.in), c.out) << c.in;
}

TEST(PcmFrame, EncodesLittleEndianBase64) {
  // Four bytes are one group of three and one byte over, hence the two padding signs. The six
  // bytes below fill two groups and need none.
  EXPECT_EQ(encode_pcm_base64({1, -1}), "AQD//w==");          // 01 00 FF FF
  EXPECT_EQ(encode_pcm_base64({256, -32768, 32767}), "AAEAgP9/");  // 00 01 00 80 FF 7F
  EXPECT_EQ(encode_pcm_base64({}), "");
}

class ProcessingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(vp::kEnableVariable);
    writer = std::move(*WavWriter::create(dir.path, "out.wav", 16000));
  }
  // The variable and the factory belong to the whole process, so they are reset here, which also
  // happens after a failed assertion.
  void TearDown() override {
    ::unsetenv(vp::kEnableVariable);
    vp::set_preprocessor_factory(nullptr);
  }
  // Finalizes before reading, so the header holds the final length. It uses EXPECT because ASSERT
  // can't be used in a function that returns a value.
  std::vector<short> finish() {
    EXPECT_TRUE(writer->finalize());
    return read_wav(dir.path / "out.wav");
  }
  // Declared before the writer, so the writer is destroyed first and its directory is removed
  // afterwards.
  TempDir dir;
  std::unique_ptr<WavWriter> writer;
};

TEST_F(ProcessingTest, PassThroughAt16kHzKeepsEverySample) {
  CaptureProcessingState state(16000, 1600);
  std::vector<float> in;
  for (int i = 0; i < 1000; ++i) in.push_back(std::sin(i * 0.05f) * 0.7f);
  for (float x : in) ASSERT_TRUE(state.push_sample(*writer, true, x));
  ASSERT_TRUE(state.flush(*writer, true));
  auto out = finish();
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], to_pcm16(in[i]));
  // With streaming on, the samples also wait here as PCM, as many as went to the file.
  EXPECT_EQ(state.pending_pcm_size(), 1000u);
}

TEST_F(ProcessingTest, At48kHzBlocksOf480GiveBlocksOf160AndFlushKeepsTheDelayedTail) {
  CaptureProcessingState state(48000, 1600);
  // One sample short of a block: nothing comes out until the 480th arrives.
  for (int i = 0; i < 479; ++i) ASSERT_TRUE(state.push_sample(*writer, true, 0.25f));
  EXPECT_EQ(state.pending_pcm_size(), 0u);
  ASSERT_TRUE(state.push_sample(*writer, true, 0.25f));
  EXPECT_EQ(state.pending_pcm_size(), 160u);
  // A partial block. At three inputs to one output, 100 samples make 33.3, rounded up to 34; with
  // the 6 that the filter still holds, the flush adds 40 to the 160.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(state.push_sample(*writer, true, 0.25f));
  ASSERT_TRUE(state.flush(*writer, true));
  EXPECT_EQ(state.pending_pcm_size(), 200u);  // 160 + ceil(100·160/480) + 6
  // A second flush with nothing in the block adds nothing.
  ASSERT_TRUE(state.flush(*writer, true));
  EXPECT_EQ(finish().size(), 200u);
}

TEST_F(ProcessingTest, NoResamplerKeepsTheCaptureRate) {
  CaptureProcessingState state(16016, 1601);
  EXPECT_EQ(state.processing_rate(), 16016u);
  // Without a resampler there is no block to fill and no delay to flush, so 50 samples in are 50
  // out.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(state.push_sample(*writer, true, 0.1f));
  ASSERT_TRUE(state.flush(*writer, true));
  EXPECT_EQ(state.pending_pcm_size(), 50u);
}

TEST_F(ProcessingTest, PcmFramesNeedTheMinimumAndCountUp) {
  CaptureProcessingState state(16000, 1600);
  for (int i = 0; i < 1599; ++i) state.push_sample(*writer, true, 0.0f);
  EXPECT_FALSE(state.take_pcm_frame(1600));
  state.push_sample(*writer, true, 0.0f);
  auto first = state.take_pcm_frame(1600);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sequence, 0u);
  // 1600 samples are 3200 bytes, which round up to 1067 groups of three, or 4268 characters.
  EXPECT_EQ(first->data.size(), (1600u * 2 + 2) / 3 * 4);
  EXPECT_FALSE(state.take_pcm_frame(1600));
  // A frame takes all that is pending, so even a minimum of one finds nothing left. A refused call
  // uses up no sequence number: the next frame is 1.
  EXPECT_FALSE(state.take_pcm_frame(1));
  state.push_sample(*writer, true, 0.0f);
  auto second = state.take_pcm_frame(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->sequence, 1u);
  EXPECT_EQ(state.next_pcm_sequence(), 2u);
}

TEST_F(ProcessingTest, WithoutStreamingNothingIsPending) {
  CaptureProcessingState state(48000, 1600);
  // These fill ten blocks of 480, so it is the false flag that keeps the pending count at zero,
  // not a block still waiting.
  for (int i = 0; i < 4800; ++i) state.push_sample(*writer, false, 0.1f);
  EXPECT_EQ(state.pending_pcm_size(), 0u);
  EXPECT_FALSE(state.take_pcm_frame(1));
}

// A gain of two in place of the module, failing on request, to see the frames and the fallback.
struct FakePreprocessor : vp::VoicePreprocessor {
  // Static because the processing state owns the object and the test can't reach it. Both values
  // outlast a test, so each test that uses the fake sets them first.
  static inline int frames = 0;
  // Compared with a count that starts at 0, so -1 never matches and 0 fails the first frame.
  static inline int fail_at = -1;
  std::size_t f;
  explicit FakePreprocessor(std::size_t frame) : f(frame) {}
  std::size_t frame_size() const override { return f; }
  std::optional<vp::VoicePreprocessingError> process_frame(std::span<const float> in, std::span<float> out) override {
    // The failing call is counted too, so the counter tells how often the module was called at
    // all.
    if (frames++ == fail_at) return vp::VoicePreprocessingError::processing("Fake(-1)");
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = in[i] * 2.0f;
    return std::nullopt;
  }
};

std::unique_ptr<vp::VoicePreprocessor> make_fake(std::uint32_t rate, const vp::VoicePreprocessingProfile&) {
  // A hundredth of the rate is ten milliseconds: 160 samples at 16 kHz.
  return std::make_unique<FakePreprocessor>(rate / 100);
}

TEST_F(ProcessingTest, PreprocessingRunsInTenMillisecondFramesAndFlushesTheTail) {
  ::setenv(vp::kEnableVariable, " TRUE ", 1);
  // Set before the state is built, because the state already has its preprocessor when the
  // constructor returns.
  vp::set_preprocessor_factory(&make_fake);
  FakePreprocessor::frames = 0;
  FakePreprocessor::fail_at = -1;
  CaptureProcessingState state(16000, 1600);
  ASSERT_TRUE(state.has_preprocessor());
  for (int i = 0; i < 159; ++i) state.push_sample(*writer, true, 0.1f);
  EXPECT_EQ(state.pending_pcm_size(), 0u);
  state.push_sample(*writer, true, 0.1f);
  EXPECT_EQ(state.pending_pcm_size(), 160u);
  // Less than a frame, so these wait until the flush.
  for (int i = 0; i < 90; ++i) state.push_sample(*writer, true, 0.1f);
  ASSERT_TRUE(state.flush(*writer, true));
  auto out = finish();
  // 160 and 90: the flush processes the short tail but doesn't write any filling that completes
  // its frame.
  ASSERT_EQ(out.size(), 250u);
  EXPECT_EQ(out[0], to_pcm16(0.2f));
  EXPECT_EQ(out[249], to_pcm16(0.2f));
}

TEST_F(ProcessingTest, APreprocessingFailureSwitchesToPassThroughAndKeepsTheAudio) {
  ::setenv(vp::kEnableVariable, "1", 1);
  vp::set_preprocessor_factory(&make_fake);
  FakePreprocessor::frames = 0;
  FakePreprocessor::fail_at = 1;  // the second frame fails
  CaptureProcessingState state(48000, 1600);
  // Five blocks of 480 become 800 output samples. No push may report the module's failure, as the
  // recording goes on without it.
  for (int i = 0; i < 480 * 5; ++i) ASSERT_TRUE(state.push_sample(*writer, true, 0.25f)) << i;
  EXPECT_FALSE(state.has_preprocessor());
  auto out = finish();
  ASSERT_EQ(out.size(), 800u);
  // The first frame was processed (doubled), the failed one and all later audio were not; the
  // resampler's first samples ramp up from its zero history, so look past them.
  EXPECT_NEAR(out[100], to_pcm16(0.5f), 40);
  // Each block gives 160 outputs, so index 100 lies in the first frame and 200 in the failed
  // second one, where the level is back at the unprocessed 0.25.
  EXPECT_NEAR(out[200], to_pcm16(0.25f), 20);
  EXPECT_NEAR(out[799], to_pcm16(0.25f), 20);
}

TEST_F(ProcessingTest, ModuleRefusalAndAFailedFirstFrameKeepTheAudio) {
  ::setenv(vp::kEnableVariable, "yes", 1);
  vp::set_preprocessor_factory(&make_fake);
  // Without a resampler the rate shares too little with 16 kHz to be a multiple of 100: refused.
  CaptureProcessingState refused(16016, 1601);
  EXPECT_FALSE(refused.has_preprocessor());
  FakePreprocessor::frames = 0;
  FakePreprocessor::fail_at = 0;
  CaptureProcessingState state(16000, 1600);
  ASSERT_TRUE(state.has_preprocessor());
  // The first 160 samples fill the frame that fails, and the other 40 come after the switch. All
  // 200 must be in the file, at their original level.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(state.push_sample(*writer, true, 0.1f));
  EXPECT_FALSE(state.has_preprocessor());
  ASSERT_TRUE(state.flush(*writer, true));
  auto out = finish();
  ASSERT_EQ(out.size(), 200u);
  EXPECT_EQ(out[0], to_pcm16(0.1f));
  EXPECT_EQ(out[199], to_pcm16(0.1f));
  // After the failure the module is not called again, not even by the flush.
  EXPECT_EQ(FakePreprocessor::frames, 1);
}

TEST_F(ProcessingTest, AWriteFailureIsReportedOnceAndThePcmGoesOn) {
  CaptureProcessingState state(48000, 1600);
  writer->fail_writes_with("disk full");
  // A second state gets the same input with a working writer, as the measure for the first.
  CaptureProcessingState clean_state(48000, 1600);
  auto clean = std::move(*WavWriter::create(dir.path, "clean.wav", 16000));
  std::vector<PushOutcome> failures;
  // 30000 samples are 62 full blocks, or 9920 outputs. The sine keeps changing, so a lost or
  // shifted block would show in the comparison.
  for (int i = 0; i < 30000; ++i) {
    float x = 0.3f * std::sin(0.01f * static_cast<float>(i));
    // Failures are collected and the loop goes on, which is how the test sees that later pushes
    // don't report the same failure again.
    if (auto outcome = state.push_sample(*writer, true, x); !outcome) failures.push_back(outcome);
    ASSERT_TRUE(clean_state.push_sample(*clean, true, x));
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].kind, PushOutcome::Kind::WriteFailure);
  EXPECT_EQ(failures[0].text, "Failed to write processed WAV: disk full");
  EXPECT_EQ(writer->failure(), std::optional<std::string>("disk full"));
  // Every resampled block still reached the PCM, the same as without the failure.
  ASSERT_GT(clean_state.pending_pcm_size(), 9000u);
  // A minimum of one takes all pending samples, so this compares the whole PCM of both states.
  EXPECT_EQ(state.take_pcm_frame(1)->data, clean_state.take_pcm_frame(1)->data);
}

TEST(SampleConversion, EachFormatMapsToUnitFloats) {
  using platform::audio::SampleFormat;
  std::int8_t i8[] = {-128, 64};
  // Unsigned formats have their zero in the middle of the range: 128 maps to 0 and 0 maps to -1.
  std::uint8_t u8[] = {128, 0};
  std::int16_t i16[] = {-32768, 16384};
  std::uint16_t u16[] = {32768, 0};
  std::int32_t i32[] = {INT32_MIN, 1 << 30};
  std::uint32_t u32[] = {0x80000000u, 0};
  std::int64_t i64[] = {INT64_MIN, 1ll << 62};
  std::uint64_t u64[] = {0x8000000000000000ull, 0};
  // Floats are passed on without clamping, so -2.0 stays as it is; the limit comes later, in the
  // 16-bit conversion.
  float f32[] = {0.25f, -2.0f};
  double f64[] = {0.125, -1.0};
  struct Case {
    SampleFormat format;
    const void* data;
    float first, second;
  } cases[] = {
      {SampleFormat::I8, i8, -1.0f, 0.5f},   {SampleFormat::U8, u8, 0.0f, -1.0f},   {SampleFormat::I16, i16, -1.0f, 0.5f},
      {SampleFormat::U16, u16, 0.0f, -1.0f}, {SampleFormat::I32, i32, -1.0f, 0.5f}, {SampleFormat::U32, u32, 0.0f, -1.0f},
      {SampleFormat::I64, i64, -1.0f, 0.5f}, {SampleFormat::U64, u64, 0.0f, -1.0f}, {SampleFormat::F32, f32, 0.25f, -2.0f},
      {SampleFormat::F64, f64, 0.125f, -1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::audio::sample_format_name(c.format));
    // The last argument counts samples of the given format, not bytes. The values chosen are exact
    // in a float, so they can be compared without a tolerance.
    EXPECT_EQ(convert_sample(c.format, c.data, 0), c.first);
    EXPECT_EQ(convert_sample(c.format, c.data, 1), c.second);
  }
}

TEST(LevelMeasurement, MapsRmsToDbfsAndOverlayLevel) {
  struct Case {
    float amplitude;  // constant samples, so rms = |amplitude|
    // The level in dBFS is 20 times the base-10 logarithm of the rms, with a floor of -100 that
    // catches both silence and 1e-6, which would be -120. The overlay level maps -60 to 0 dBFS
    // onto 0 to 1 and is clamped: -20 gives 40/60, or 0.6667, and the 6 dB of amplitude 2 still
    // gives 1.
    float dbfs, level;
  } cases[] = {{0.0f, -100.0f, 0.0f}, {0.001f, -60.0f, 0.0f}, {0.1f, -20.0f, 0.6667f}, {1.0f, 0.0f, 1.0f},
               {2.0f, 6.0206f, 1.0f}, {1e-6f, -100.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amplitude);
    auto r = measure_level(std::vector<float>(4800, c.amplitude));
    EXPECT_NEAR(r.rms, c.amplitude, 1e-5);
    EXPECT_NEAR(r.input_dbfs, c.dbfs, 1e-3);
    EXPECT_NEAR(r.level, c.level, 1e-4);
  }
  // No samples count as silence, without a division by zero.
  EXPECT_EQ(measure_level({}).rms, 0.0f);
}

}  // namespace
}  // namespace app_lib::audio
