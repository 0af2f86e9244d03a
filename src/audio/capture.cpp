/*
 * Turns the buffers of an input stream into mono samples and passes each one to the raw file, the
 * processing state and the level window. The parameters come first, then the sink built from them,
 * then the stream, whose data callback picks the sample format once per buffer and runs the
 * matching process_buffer. All work on a buffer happens under the sink's lock, which the callback
 * shares with whoever else holds the sink. Failed writes are logged and the capture goes on; an
 * exception ends at the callback.
 */
#include "audio/capture.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/logging.h"

namespace app_lib::audio {
namespace {

constexpr const char* kTarget = "app_lib::audio";
using platform::audio::SampleFormat;

// Copies the bytes instead of casting the pointer, so the buffer needs no particular alignment.
// The index counts samples, not bytes: index 3 of a 16-bit format reads bytes 6 and 7.
template <class T>
T load(const void* data, std::size_t index) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(data) + index * sizeof(T), sizeof(T));
  return v;
}

// The unsigned formats flip their top bit and read the word as signed, exactly; only then round.
template <SampleFormat F>
inline float convert(const void* data, std::size_t i) {
  // Dividing by the size of the negative range maps -128 to -1.0 and 127 to 0.9921875; the wider
  // integer formats scale the same way.
  if constexpr (F == SampleFormat::I8) return static_cast<float>(load<std::int8_t>(data, i)) * 0x1p-7f;
  // The middle value 0x80 becomes 0 and so silence, 0x00 becomes -128 and so -1.0, and 0xFF
  // becomes 127.
  if constexpr (F == SampleFormat::U8)
    return static_cast<float>(static_cast<std::int8_t>(load<std::uint8_t>(data, i) ^ 0x80u)) * 0x1p-7f;
  if constexpr (F == SampleFormat::I16) return static_cast<float>(load<std::int16_t>(data, i)) * 0x1p-15f;
  if constexpr (F == SampleFormat::U16)
    return static_cast<float>(static_cast<std::int16_t>(load<std::uint16_t>(data, i) ^ 0x8000u)) * 0x1p-15f;
  // A float holds 24 significant bits, so large values round here: 2147483647 becomes 2^31 and
  // comes out as exactly 1.0.
  if constexpr (F == SampleFormat::I32) return static_cast<float>(load<std::int32_t>(data, i)) * 0x1p-31f;
  if constexpr (F == SampleFormat::U32)
    return static_cast<float>(static_cast<std::int32_t>(load<std::uint32_t>(data, i) ^ 0x80000000u)) * 0x1p-31f;
  if constexpr (F == SampleFormat::I64) return static_cast<float>(load<std::int64_t>(data, i)) * 0x1p-63f;
  if constexpr (F == SampleFormat::U64)
    return static_cast<float>(static_cast<std::int64_t>(load<std::uint64_t>(data, i) ^ 0x8000000000000000ull)) *
           0x1p-63f;
  // Float formats are not scaled or clamped, so a sample beyond 1.0 keeps its value.
  if constexpr (F == SampleFormat::F32) return load<float>(data, i);
  if constexpr (F == SampleFormat::F64) return static_cast<float>(load<double>(data, i));
  return 0.0f;
}

// Measures the collected window, empties it and sends the two level events. The caller holds the
// sink's lock, since the buffer belongs to the sink.
void emit_levels(CaptureContext& ctx, std::vector<float>& buffer) {
  std::size_t n = buffer.size();
  LevelReading reading = measure_level(buffer);
  const std::uint32_t rate = ctx.params.capture_sample_rate;
  // The product is formed in 64 bits, and a rate of 0 gives 0 ms instead of a division by zero.
  // 4800 samples at 48000 Hz give 100 ms.
  std::uint64_t ms = rate == 0 ? 0 : static_cast<std::uint64_t>(n) * 1000 / rate;
  auto duration = static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
  // Has to follow the count and the measurement, which read the samples. Clearing keeps the
  // capacity, so the next window reuses the reserved memory.
  buffer.clear();
  bool low_input = ctx.low_input_detector.update(duration, reading.input_dbfs);
  ctx.app->emit("audio-level", Json{{"rms", reading.rms}});
  ctx.app->emit_to("recording-overlay", "recording-overlay-level",
                   Json{{"level", reading.level}, {"input_dbfs", reading.input_dbfs}, {"low_input", low_input}});
}

// Handles one buffer from start to end under the sink's lock, events included, so another holder
// of the lock sees the files, the count and the levels between buffers, not in the middle of one.
template <SampleFormat F>
void process_buffer(CaptureContext& ctx, const void* data, std::size_t samples) {
  auto sink = ctx.sink->lock();
  // Drops the buffer when an earlier callback threw under the lock, an error is recorded, or
  // either writer is gone; the references below need both writers.
  if (sink.poisoned() || sink->first_error || !sink->raw_writer || !sink->processed_writer) return;

  WavWriter& raw_writer = *sink->raw_writer;
  WavWriter& processed_writer = *sink->processed_writer;
  CaptureProcessingState& state = sink->processing;
  std::vector<float>& levels = sink->level_buffer;
  std::uint64_t count_written = sink->sample_count;
  const CaptureParams& params = ctx.params;
  // A channel count of 0 would make the loop step 0 and never end.
  const std::size_t channels = params.channels == 0 ? 1 : params.channels;
  // A file that cannot be written (a full disk) stops that file alone: the writer drops what
  // follows, while the levels and the PCM frames go on, so a streamed dictation keeps its words.
  // The stop reports the file.
  auto file_failed = [&](const std::string& message) { logging::error(kTarget, "{}", message); };

  for (std::size_t start = 0; start < samples; start += channels) {
    // A buffer that ends inside a frame is averaged over what is there: five samples of a stereo
    // stream make groups of 2, 2 and 1. The count is at least 1, so the division below is sound.
    std::size_t count = std::min(channels, samples - start);
    float sum = 0.0f;
    for (std::size_t c = 0; c < count; ++c) sum += convert<F>(data, start + c);
    float m = sum / static_cast<float>(count);

    if (auto w = raw_writer.write_sample(to_pcm16(m)); !w) file_failed("Failed to write raw WAV: " + w.error());
    // Counts each mono sample taken from the buffer, whether or not its write succeeded.
    ++count_written;
    levels.push_back(m);
    // The processing state gets the float sample, not the one rounded to 16 bits for the raw file.
    auto outcome = state.push_sample(processed_writer, params.stream_pcm, m);
    if (outcome.kind == PushOutcome::Kind::WriteFailure) file_failed(outcome.text);
    if (outcome.kind == PushOutcome::Kind::PreprocessingFailure) {
      logging::warn(kTarget, "Razuv preprocessing frame failed ({}); switching this capture to pass-through audio",
                    outcome.text);
      // The capture carries on without preprocessing; only a failed write during the switch is
      // reported as a file error.
      auto fallback = state.fallback_to_pass_through(processed_writer, params.stream_pcm);
      if (!fallback) file_failed("Failed to write processed WAV after preprocessing fallback: " + fallback.text);
    }
  }
  // Stored once after the loop, so an exception in the loop leaves the count of the previous
  // buffer.
  sink->sample_count = count_written;

  // Checked per buffer, not per sample, so a reading may cover more than the window: with a window
  // of 4800 and buffers of 1024 mono samples it is taken after five buffers, at 5120 samples or
  // 106 ms.
  if (levels.size() >= params.level_window) emit_levels(ctx, levels);
  if (params.stream_pcm) {
    // At most one frame is taken per buffer, and none while too few samples are waiting.
    if (auto frame = state.take_pcm_frame(params.pcm_frame_samples))
      ctx.app->emit("audio-pcm-frame", Json{{"data", std::move(frame->data)}, {"sequence", frame->sequence}});
  }
}

}  // namespace

// Derives the sizes from the rates: a 48000 Hz stream has a level window of 4800 samples. The PCM
// frame is sized by the stream rate instead, because it holds processed samples; at 16000 Hz that
// is 1600.
CaptureParams capture_params_for(const platform::audio::StreamConfig& config, bool stream_pcm) {
  CaptureParams params;
  params.channels = config.channels == 0 ? 1 : config.channels;
  params.capture_sample_rate = config.sample_rate;
  params.stream_sample_rate = stream_sample_rate_for(config.sample_rate);
  params.level_window = config.sample_rate / 10;
  params.pcm_frame_samples = params.stream_sample_rate / 10;
  params.stream_pcm = stream_pcm;
  return params;
}

// Takes over both writers. If either is null, process_buffer drops every buffer.
SharedCaptureSink make_capture_sink(std::unique_ptr<WavWriter> raw_writer, std::unique_ptr<WavWriter> processed_writer,
                                    const CaptureParams& params) {
  CaptureSink sink;
  sink.raw_writer = std::move(raw_writer);
  sink.processed_writer = std::move(processed_writer);
  sink.processing = CaptureProcessingState(params.capture_sample_rate, params.pcm_frame_samples);
  // A reading is taken once the window is full, so up to one buffer more may be waiting.
  sink.level_buffer.reserve(params.level_window + 4096);
  return std::make_shared<PoisonLock<CaptureSink>>(std::move(sink));
}

// Gives the RMS, its value in dBFS and a 0 to 1 level that spans -60 to 0 dBFS. An RMS of 0.1 is
// -20 dBFS and a level of about 0.67; an empty window counts as silence.
LevelReading measure_level(const std::vector<float>& samples) {
  LevelReading r;
  std::size_t n = samples.size();
  float sum = 0.0f;
  for (float s : samples) sum += s * s;
  r.rms = n == 0 ? 0.0f : std::sqrt(sum / static_cast<float>(n));
  if (r.rms > 0.0f) {
    float db = 20.0f * std::log10(r.rms);
    // Very quiet input stops at the floor that silence gets: an RMS of 0.000001 would be -120 and
    // is reported as -100.
    r.input_dbfs = db < -100.0f ? -100.0f : db;
    r.level = std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
  } else {
    // The logarithm of 0 is minus infinity, so silence gets the floor directly. The -40 below is
    // that floor plus 60, which clamps to a level of 0.
    r.input_dbfs = -100.0f;
    r.level = std::clamp(-40.0f / 60.0f, 0.0f, 1.0f);
  }
  return r;
}

// Chooses the conversion at run time for a single sample. The callback does not come through here;
// it chooses once per buffer.
float convert_sample(SampleFormat format, const void* data, std::size_t index) {
  switch (format) {
    case SampleFormat::I8: return convert<SampleFormat::I8>(data, index);
    case SampleFormat::U8: return convert<SampleFormat::U8>(data, index);
    case SampleFormat::I16: return convert<SampleFormat::I16>(data, index);
    case SampleFormat::U16: return convert<SampleFormat::U16>(data, index);
    case SampleFormat::I32: return convert<SampleFormat::I32>(data, index);
    case SampleFormat::U32: return convert<SampleFormat::U32>(data, index);
    case SampleFormat::I64: return convert<SampleFormat::I64>(data, index);
    case SampleFormat::U64: return convert<SampleFormat::U64>(data, index);
    case SampleFormat::F32: return convert<SampleFormat::F32>(data, index);
    case SampleFormat::F64: return convert<SampleFormat::F64>(data, index);
  }
  return 0.0f;
}

// Chooses the format outside the sample loop, so that each loop is compiled for one format. A
// value outside the listed formats leaves the buffer unused.
void process_capture_buffer(CaptureContext& ctx, SampleFormat format, const void* data, std::size_t samples) {
  switch (format) {
    case SampleFormat::I8: return process_buffer<SampleFormat::I8>(ctx, data, samples);
    case SampleFormat::U8: return process_buffer<SampleFormat::U8>(ctx, data, samples);
    case SampleFormat::I16: return process_buffer<SampleFormat::I16>(ctx, data, samples);
    case SampleFormat::U16: return process_buffer<SampleFormat::U16>(ctx, data, samples);
    case SampleFormat::I32: return process_buffer<SampleFormat::I32>(ctx, data, samples);
    case SampleFormat::U32: return process_buffer<SampleFormat::U32>(ctx, data, samples);
    case SampleFormat::I64: return process_buffer<SampleFormat::I64>(ctx, data, samples);
    case SampleFormat::U64: return process_buffer<SampleFormat::U64>(ctx, data, samples);
    case SampleFormat::F32: return process_buffer<SampleFormat::F32>(ctx, data, samples);
    case SampleFormat::F64: return process_buffer<SampleFormat::F64>(ctx, data, samples);
  }
}

Result<std::unique_ptr<platform::audio::InputStream>> build_capture_stream(
    platform::audio::InputDevice& device, const platform::audio::StreamConfig& config, const CaptureParams& params,
    SharedCaptureSink sink, shell::AppHandle& app, std::function<void()> on_stream_ended) {
  // The data callback holds this context by shared pointer, so the parameters, the sink and the
  // detector live as long as the callback does.
  auto ctx = std::make_shared<CaptureContext>();
  // Only a plain pointer is kept, so the application handle has to outlive the stream.
  ctx->app = &app;
  ctx->params = params;
  ctx->sink = std::move(sink);
  auto format = config.format;
  auto stream = device.build_input_stream(
      config,
      [ctx, format](const void* data, std::size_t samples) {
        // The sound server's thread must never see an exception; the sink's guard has already
        // marked its lock, so later buffers and the stop see the failure.
        try {
          process_capture_buffer(*ctx, format, data, samples);
        } catch (const std::exception& e) {
          logging::error(kTarget, "Audio callback failed: {}", e.what());
        } catch (...) {
          logging::error(kTarget, "Audio callback failed");
        }
      },
      [on_stream_ended = std::move(on_stream_ended)](const std::string& description) {
        logging::error(kTarget, "Audio input error: {}", description);
        // Runs on each error the backend reports, after the log line; the hook may be empty, as it
        // is by default.
        if (on_stream_ended) on_stream_ended();
      });
  if (!stream) return fail("Failed to build input stream: " + stream.error());
  return stream;
}

}  // namespace app_lib::audio
