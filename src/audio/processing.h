#pragma once
// From mono capture samples to the processed file and the PCM frames: resampling to 16 kHz (or
// passing through), optional voice preprocessing in 10 ms frames, 16-bit conversion, and the
// pending PCM that becomes `audio-pcm-frame` payloads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/resampler/sinc_resampler.h"
#include "audio/wav_writer.h"
#include "base/result.h"
#include "voice_preprocessing/voice_preprocessing.h"

namespace app_lib::audio {

inline constexpr std::uint32_t kStreamRate = 16000;

// 16 kHz whenever the capture rate can be resampled (or is 16 kHz), else the capture rate.
std::uint32_t stream_sample_rate_for(std::uint32_t capture_rate);

struct ResamplerBlock {
  std::size_t input_frames;
  std::size_t output_frames;
};
// The block of the sinc resampler for a capture rate; none for 0, 16000 and rates it cannot take.
std::optional<ResamplerBlock> resampler_block_for(std::uint32_t capture_rate);
// Output samples of delay of the 32-tap kernel at a capture rate, as the flush keeps them.
std::uint32_t resampler_delay_for(std::uint32_t capture_rate);

// Sample to 16-bit: ×32767, clamped, truncated toward zero; NaN gives 0.
inline std::int16_t to_pcm16(float s) {
  if (s != s) return 0;
  float v = s * 32767.0f;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(v);
}

struct PcmFrame {
  std::string data;  // standard Base64 with padding of little-endian 16-bit samples
  std::uint64_t sequence = 0;
};

std::string encode_pcm_base64(const std::vector<std::int16_t>& samples);

class CaptureResampler {
 public:
  enum class Kind { PassThrough, Sinc };
  static std::optional<CaptureResampler> create(std::uint32_t capture_rate);

  Kind kind() const { return kind_; }
  std::uint32_t capture_sample_rate() const { return capture_rate_; }
  std::size_t input_frames() const { return input_frames_; }
  std::size_t output_frames() const { return output_frames_; }

 private:
  friend class CaptureProcessingState;
  Kind kind_ = Kind::PassThrough;
  std::uint32_t capture_rate_ = kStreamRate;
  std::size_t input_frames_ = 1;
  std::size_t output_frames_ = 1;
  std::optional<resampler::SincResampler> sinc_;
  std::vector<float> input_;
  std::vector<float> output_;
};

// Outcome of pushing samples: success, or a failure of writing or of preprocessing with its text.
struct PushOutcome {
  enum class Kind { Ok, WriteFailure, PreprocessingFailure };
  Kind kind = Kind::Ok;
  std::string text;
  static PushOutcome ok() { return {}; }
  static PushOutcome write_failure(std::string t) { return {Kind::WriteFailure, std::move(t)}; }
  static PushOutcome preprocessing_failure(std::string t) { return {Kind::PreprocessingFailure, std::move(t)}; }
  explicit operator bool() const { return kind == Kind::Ok; }
};

class CaptureProcessingState {
 public:
  CaptureProcessingState() = default;
  CaptureProcessingState(std::uint32_t capture_rate, std::size_t pcm_frame_samples);

  PushOutcome push_sample(WavWriter& writer, bool stream_pcm, float x);
  PushOutcome fallback_to_pass_through(WavWriter& writer, bool stream_pcm);
  std::optional<PcmFrame> take_pcm_frame(std::size_t minimum);
  VoidResult flush(WavWriter& writer, bool stream_pcm);

  std::uint64_t next_pcm_sequence() const { return next_pcm_sequence_; }
  bool has_preprocessor() const { return preprocessor_.has_value(); }
  const std::optional<CaptureResampler>& resampler() const { return resampler_; }
  std::size_t pending_pcm_size() const { return pending_pcm_.size(); }
  std::uint32_t processing_rate() const { return processing_rate_; }

 private:
  PushOutcome drain_resampled(WavWriter& writer, bool stream_pcm);
  PushOutcome push_output_sample(WavWriter& writer, bool stream_pcm, float y);
  PushOutcome write_capture_samples(WavWriter& writer, bool stream_pcm, const float* samples, std::size_t count);

  std::optional<voice_preprocessing::VoicePreprocessingStream> preprocessor_;
  std::vector<float> resampled_;
  std::vector<std::int16_t> pending_pcm_;
  std::optional<CaptureResampler> resampler_;
  std::uint64_t next_pcm_sequence_ = 0;
  std::uint32_t processing_rate_ = 0;
};

}  // namespace app_lib::audio
