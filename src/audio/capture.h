#pragma once
// The real-time end of a recording: the capture stream on the chosen device and the callback that
// turns each buffer into mono, writes the raw file, feeds the processing state, and about ten
// times a second emits the level events (and, when streaming, a PCM frame).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/poison_lock.h"
#include "audio/processing.h"
#include "audio/wav_writer.h"
#include "platform/audio.h"
#include "shell/app.h"
#include "voice_preprocessing/voice_preprocessing.h"

namespace app_lib::audio {

// The fixed facts of one capture, as the stream's configuration and the start give them.
struct CaptureParams {
  std::size_t channels = 1;                // interleaved channels of a buffer
  std::uint32_t capture_sample_rate = 0;   // of the stream and the raw file
  std::uint32_t stream_sample_rate = 0;    // of the processed file and the PCM frames
  std::size_t level_window = 0;            // mono samples per level reading (0.1 s)
  std::size_t pcm_frame_samples = 0;       // processed samples per PCM frame (0.1 s)
  bool stream_pcm = false;
};
CaptureParams capture_params_for(const platform::audio::StreamConfig& config, bool stream_pcm);

// What the capture callback and the stop share, behind one lock: the two files' writers, the
// processing state, the count of mono samples written to the raw file, the samples since the
// last level reading, and the recording's first error (once set, every later buffer is dropped).
struct CaptureSink {
  std::unique_ptr<WavWriter> raw_writer;
  std::unique_ptr<WavWriter> processed_writer;
  CaptureProcessingState processing;
  std::uint64_t sample_count = 0;
  std::vector<float> level_buffer;
  std::optional<std::string> first_error;
};
using SharedCaptureSink = std::shared_ptr<PoisonLock<CaptureSink>>;

SharedCaptureSink make_capture_sink(std::unique_ptr<WavWriter> raw_writer, std::unique_ptr<WavWriter> processed_writer,
                                    const CaptureParams& params);

// What the data callback owns for the life of the stream.
struct CaptureContext {
  shell::AppHandle* app = nullptr;
  CaptureParams params;
  SharedCaptureSink sink;
  voice_preprocessing::LowInputDetector low_input_detector;
};

// Converts one sample of the stream's format to a 32-bit float.
float convert_sample(platform::audio::SampleFormat format, const void* data, std::size_t index);

// The data callback for one buffer of `samples` interleaved samples of that format.
void process_capture_buffer(CaptureContext& ctx, platform::audio::SampleFormat format, const void* data,
                            std::size_t samples);

// The level measurement's verdicts, used by the callback.
struct LevelReading {
  float rms = 0;
  float input_dbfs = -100;
  float level = 0;
};
LevelReading measure_level(const std::vector<float>& samples);

// `on_stream_ended` runs on the capture thread when the stream ends on its own (the device went
// away); it must not destroy the stream there.
Result<std::unique_ptr<platform::audio::InputStream>> build_capture_stream(
    platform::audio::InputDevice& device, const platform::audio::StreamConfig& config, const CaptureParams& params,
    SharedCaptureSink sink, shell::AppHandle& app, std::function<void()> on_stream_ended = {});

}  // namespace app_lib::audio
