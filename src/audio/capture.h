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

using WriterSlot = SharedSlot<std::unique_ptr<WavWriter>>;
using ProcessingSlot = SharedSlot<CaptureProcessingState>;
using ErrorSlot = SharedSlot<std::optional<std::string>>;
using CounterSlot = SharedSlot<std::uint64_t>;
using LevelSlot = SharedSlot<std::vector<float>>;

// Stores the message only when the slot is empty: the first error of a recording wins.
void record_capture_error(PoisonLock<std::optional<std::string>>& slot, const std::string& message);
std::optional<std::string> take_capture_error(PoisonLock<std::optional<std::string>>& slot);

struct CaptureSlots {
  WriterSlot raw_writer;
  WriterSlot processed_writer;
  ProcessingSlot processing_state;
  ErrorSlot capture_error;
  CounterSlot sample_counter;
};

// What the data callback owns for the life of the stream.
struct CaptureContext {
  shell::AppHandle* app = nullptr;
  CaptureSlots slots;
  LevelSlot level_buffer;
  std::size_t channels = 1;
  std::size_t level_window = 0;
  std::size_t pcm_frame_samples = 0;
  voice_preprocessing::LowInputDetector low_input_detector;
  std::uint32_t capture_sample_rate = 0;
  bool stream_pcm = false;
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
    platform::audio::InputDevice& device, const platform::audio::StreamConfig& config, std::size_t channels,
    std::size_t level_window, std::size_t pcm_frame_samples, bool stream_pcm, CaptureSlots slots,
    LevelSlot level_buffer, shell::AppHandle& app, std::function<void()> on_stream_ended = {});

}  // namespace app_lib::audio
