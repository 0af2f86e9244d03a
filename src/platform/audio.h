#pragma once
// Audio capture as the dictation pipeline needs it: the input devices of one host with their
// names, the default input device, each device's configurations, and input streams that deliver
// interleaved sample buffers to a callback on the host's own thread. The linux backend talks to
// PulseAudio; the sim backend delivers samples that a test gives it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace app_lib::platform::audio {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

std::string_view sample_format_name(SampleFormat format);

// A configuration the stream can be opened with; the buffer size is always left to the device.
struct StreamConfig {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
  bool operator==(const StreamConfig&) const = default;
};

// A range of configurations a device supports.
struct ConfigRange {
  std::uint16_t channels = 1;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// One buffer of interleaved samples of the stream's format; `samples` counts single samples, not
// frames. Runs on the host's capture thread.
using DataCallback = std::function<void(const void* data, std::size_t samples)>;
// The stream has ended on its own: its device went away or the sound server ended it. Called at
// most once, on the host's capture thread; no buffer arrives afterwards. The stream must not be
// destroyed from inside the callback.
using ErrorCallback = std::function<void(const std::string& description)>;

// A built input stream. Destroying it stops the capture; no callback runs after the destructor.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual VoidResult play() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // What users see for the device.
  virtual Result<std::string> name() const = 0;
  virtual Result<StreamConfig> default_input_config() const = 0;
  virtual Result<std::vector<ConfigRange>> supported_input_configs() const = 0;
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback data,
                                                                  ErrorCallback error) = 0;
  // Whether the device is built into the machine; none when it cannot be told.
  virtual std::optional<bool> is_built_in() const = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The capture library's name for the log.
  virtual std::string name() const = 0;
  // Input-capable devices in the host's order.
  virtual Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() = 0;
  virtual std::shared_ptr<InputDevice> default_input_device() = 0;
};

}  // namespace app_lib::platform::audio
