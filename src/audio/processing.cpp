/*
 * Turns captured samples, one at a time, into a WAV file and, when streaming is on, sequenced
 * Base64 PCM frames. A sample passes the resampler, then the optional preprocessor, then 16-bit
 * conversion; the first two stages hold samples back until a block or frame is full. Hence flush
 * has to follow the last push, or the held tail is missing from the output, and take_pcm_frame has
 * to come after flush to include that tail. Preprocessing trouble drops the capture to
 * pass-through instead of ending it.
 */
#include "audio/processing.h"

#include <cmath>
#include <numeric>

#include "base/base64.h"
#include "base/logging.h"

namespace app_lib::audio {
namespace {
constexpr const char* kTarget = "app_lib::audio";
}

// Reduces the ratio of the two rates by their gcd, then repeats the smallest whole-number block
// until it yields at least 160 output frames. For 48000 the gcd is 16000, so l = 1, k = 160 and
// the block is 480 in, 160 out; for 44100 the gcd is 100, so l = 160, k = 1 and the block is 441
// in, 160 out.
std::optional<ResamplerBlock> resampler_block_for(std::uint32_t r) {
  if (r == 0 || r == kStreamRate) return std::nullopt;
  std::uint32_t g = std::gcd(r, kStreamRate);
  std::uint32_t l = kStreamRate / g;
  std::uint32_t k = (160 + l - 1) / l;
  std::size_t output_frames = static_cast<std::size_t>(l) * k;
  // Rates sharing too small a divisor with 16000 end here: 44101 has gcd 1, so its block would
  // need 16000 output frames.
  if (output_frames >= 976) return std::nullopt;
  return ResamplerBlock{static_cast<std::size_t>(k) * (r / g), output_frames};
}

std::uint32_t stream_sample_rate_for(std::uint32_t r) {
  if (r == 0 || r == kStreamRate) return r;
  return resampler_block_for(r) ? kStreamRate : r;
}

// Half the 32-tap kernel, converted from input to output samples and rounded up: 48000 gives 16 /
// 3 = 5.33, so 6.
std::uint32_t resampler_delay_for(std::uint32_t r) {
  if (r == 0) return 0;
  float d = ((1.0f / static_cast<float>(r)) * 32.0f) * 0.5f * 16000.0f;
  return static_cast<std::uint32_t>(std::ceil(d));
}

std::string encode_pcm_base64(const std::vector<std::int16_t>& samples) {
  std::vector<unsigned char> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The unsigned cast keeps the two's complement bits, so -2 becomes 0xFFFE and is stored as FE
    // FF whatever the host's byte order.
    auto u = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<unsigned char>(u & 0xff);
    bytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
  }
  return base64::encode(bytes);
}

// An empty result means the rate is 0 or has no usable block; the processing state then leaves
// samples at the capture rate.
std::optional<CaptureResampler> CaptureResampler::create(std::uint32_t r) {
  if (r == 0) return std::nullopt;
  CaptureResampler c;
  c.capture_rate_ = r;
  if (r == kStreamRate) return c;
  auto block = resampler_block_for(r);
  if (!block) return std::nullopt;
  c.kind_ = Kind::Sinc;
  c.input_frames_ = block->input_frames;
  c.output_frames_ = block->output_frames;
  c.sinc_.emplace(r, kStreamRate, block->input_frames, block->output_frames);
  c.input_.reserve(block->input_frames);
  c.output_.assign(block->output_frames, 0.0f);
  return c;
}

CaptureProcessingState::CaptureProcessingState(std::uint32_t capture_rate, std::size_t pcm_frame_samples) {
  namespace vp = voice_preprocessing;
  auto profile = vp::environment_voice_preprocessing_profile();
  resampler_ = CaptureResampler::create(capture_rate);
  processing_rate_ = resampler_ ? kStreamRate : capture_rate;
  if (!profile) {
    logging::debug(kTarget, "Razuv preprocessing experiment is off; set {}=true before launch to opt in",
                   vp::kEnableVariable);
  } else {
    // The preprocessor sits behind the resampler, so it is created for the rate after conversion,
    // not the capture rate.
    auto stream = vp::VoicePreprocessingStream::create(processing_rate_, *profile);
    if (auto* error = std::get_if<vp::VoicePreprocessingError>(&stream)) {
      logging::warn(kTarget, "Razuv preprocessing unavailable at {}Hz ({}); preserving recording with pass-through audio",
                    processing_rate_, error->display());
    } else {
      preprocessor_ = std::move(std::get<vp::VoicePreprocessingStream>(stream));
    }
  }
  resampled_.reserve(resampler_ && resampler_->kind() == CaptureResampler::Kind::Sinc ? resampler_->output_frames() : 1);
  // A frame is taken once at least pcm_frame_samples are pending, so one buffer more may be waiting.
  pending_pcm_.reserve(pcm_frame_samples * 2);
}

// Without a resampler the outcome goes straight to the caller, including a preprocessing failure;
// the caller must then call fallback_to_pass_through before pushing more. The other paths go
// through drain_resampled, which does that itself.
PushOutcome CaptureProcessingState::push_sample(WavWriter& writer, bool stream_pcm, float x) {
  if (!resampler_) return push_output_sample(writer, stream_pcm, x);
  auto& rs = *resampler_;
  if (rs.kind() == CaptureResampler::Kind::PassThrough) {
    resampled_.clear();
    resampled_.push_back(x);
    return drain_resampled(writer, stream_pcm);
  }
  rs.input_.push_back(x);
  if (rs.input_.size() < rs.input_frames_) return PushOutcome::ok();
  std::size_t n = rs.sinc_->process(rs.input_, rs.output_);
  rs.input_.clear();
  resampled_.assign(rs.output_.begin(), rs.output_.begin() + static_cast<std::ptrdiff_t>(std::min(n, rs.output_frames_)));
  return drain_resampled(writer, stream_pcm);
}

// A write failure does not end the block: its samples still reach the PCM frames.
PushOutcome CaptureProcessingState::drain_resampled(WavWriter& writer, bool stream_pcm) {
  PushOutcome failed;
  for (std::size_t i = 0; i < resampled_.size(); ++i) {
    auto outcome = push_output_sample(writer, stream_pcm, resampled_[i]);
    if (outcome.kind == PushOutcome::Kind::WriteFailure) {
      // Only the first failure is kept, as later ones usually repeat its cause.
      if (failed.kind == PushOutcome::Kind::Ok) failed = std::move(outcome);
      continue;
    }
    if (outcome.kind == PushOutcome::Kind::PreprocessingFailure) {
      logging::warn(kTarget,
                    "Razuv preprocessing frame failed mid-chunk ({}); switching this capture to pass-through and "
                    "keeping the remaining converted audio",
                    outcome.text);
      // The failed frame already contains the current sample, so the fallback writes it and the
      // loop goes on with the next one. With the preprocessor gone, the rest of the block is
      // written directly.
      auto fallback = fallback_to_pass_through(writer, stream_pcm);
      if (!fallback && failed.kind == PushOutcome::Kind::Ok) failed = PushOutcome::write_failure(fallback.text);
    }
  }
  resampled_.clear();
  return failed;
}

PushOutcome CaptureProcessingState::push_output_sample(WavWriter& writer, bool stream_pcm, float y) {
  if (!preprocessor_) return write_capture_samples(writer, stream_pcm, &y, 1);
  auto& pre = *preprocessor_;
  // A full frame here means processing failed and nobody drained it; y is not stored, and writing
  // past the frame's end is avoided.
  if (pre.held == pre.frame_samples)
    return PushOutcome::preprocessing_failure(
        voice_preprocessing::VoicePreprocessingError::processing(
            "previous failed frame must be drained before accepting more samples")
            .display());
  pre.frame[pre.held++] = y;
  if (pre.held < pre.frame_samples) return PushOutcome::ok();
  if (auto error = pre.preprocessor->process_frame(pre.frame, pre.output))
    return PushOutcome::preprocessing_failure(error->display());
  // Cleared before writing, so a write failure doesn't leave the frame looking like one that
  // failed preprocessing.
  pre.held = 0;
  return write_capture_samples(writer, stream_pcm, pre.output.data(), pre.frame_samples);
}

PushOutcome CaptureProcessingState::write_capture_samples(WavWriter& writer, bool stream_pcm, const float* samples,
                                                          std::size_t count) {
  PushOutcome failed;
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t v = to_pcm16(samples[i]);
    if (auto w = writer.write_sample(v); !w && failed.kind == PushOutcome::Kind::Ok)
      failed = PushOutcome::write_failure("Failed to write processed WAV: " + w.error());
    if (stream_pcm) pending_pcm_.push_back(v);
  }
  return failed;
}

PushOutcome CaptureProcessingState::fallback_to_pass_through(WavWriter& writer, bool stream_pcm) {
  if (!preprocessor_) return PushOutcome::ok();
  // Moved out so the held raw samples outlive the reset; just the first `held` are written, never
  // the unused rest of the frame.
  auto pre = std::move(*preprocessor_);
  preprocessor_.reset();
  return write_capture_samples(writer, stream_pcm, pre.frame.data(), pre.held);
}

// The minimum is a threshold, not a size: with 1700 samples pending and a minimum of 1600, all
// 1700 go out in one frame. The sequence number advances only when a frame is returned.
std::optional<PcmFrame> CaptureProcessingState::take_pcm_frame(std::size_t minimum) {
  if (pending_pcm_.size() < minimum) return std::nullopt;
  PcmFrame frame{encode_pcm_base64(pending_pcm_), next_pcm_sequence_};
  ++next_pcm_sequence_;
  pending_pcm_.clear();
  return frame;
}

// The resampler is emptied first because its last samples may fill or extend the preprocessor's
// frame.
VoidResult CaptureProcessingState::flush(WavWriter& writer, bool stream_pcm) {
  if (resampler_ && resampler_->kind() == CaptureResampler::Kind::Sinc && !resampler_->input_.empty()) {
    auto& rs = *resampler_;
    std::size_t p = rs.input_.size();
    rs.input_.resize(rs.input_frames_, 0.0f);
    std::size_t n = rs.sinc_->process(rs.input_, rs.output_);
    rs.input_.clear();
    // The zero padding must not lengthen the recording, so only the share of real input, rounded
    // up, plus the kernel delay is kept. At 48000 with 100 of 480 frames waiting: 34 + 6 = 40 of
    // the 160 output samples.
    std::size_t wanted = (p * rs.output_frames_ + rs.input_frames_ - 1) / rs.input_frames_ +
                         resampler_delay_for(rs.capture_rate_);
    std::size_t k = std::min({n, wanted, rs.output_frames_});
    resampled_.assign(rs.output_.begin(), rs.output_.begin() + static_cast<std::ptrdiff_t>(k));
    auto outcome = drain_resampled(writer, stream_pcm);
    if (outcome.kind == PushOutcome::Kind::WriteFailure) return fail(outcome.text);
  }
  if (preprocessor_ && preprocessor_->held > 0 && preprocessor_->held < preprocessor_->frame_samples) {
    auto& pre = *preprocessor_;
    std::size_t t = pre.held;
    std::fill(pre.frame.begin() + static_cast<std::ptrdiff_t>(t), pre.frame.end(), 0.0f);
    if (auto error = pre.preprocessor->process_frame(pre.frame, pre.output)) {
      logging::warn(kTarget, "Razuv preprocessing tail failed ({}); preserving the tail as pass-through audio",
                    error->display());
      auto fallback = fallback_to_pass_through(writer, stream_pcm);
      if (!fallback) return fail(fallback.text);
    } else {
      pre.held = 0;
      // The frame was padded with zeros to full length, but only the t samples that stand for real
      // audio are written.
      auto written = write_capture_samples(writer, stream_pcm, pre.output.data(), t);
      if (!written) return fail(written.text);
    }
  }
  return {};
}

}  // namespace app_lib::audio
