#pragma once
// The microphones: the list for the picker, the requested device with a short wait for one that
// is not there yet, the capture configuration (mono 16 kHz when offered), the log of devices.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "base/result.h"

namespace app_lib::audio {

struct AudioInputDevice {
  std::string name;
  bool is_default = false;
};

std::string normalize_device_name(std::string_view name);

Result<std::vector<AudioInputDevice>> enumerate_input_devices(platform::audio::AudioHost& host);

using Sleeper = std::function<void(std::chrono::milliseconds)>;
std::shared_ptr<platform::audio::InputDevice> select_input_device(platform::audio::AudioHost& host,
                                                                  const std::optional<std::string>& requested,
                                                                  const Sleeper& sleep = {});

Result<platform::audio::StreamConfig> get_recording_config(const platform::audio::InputDevice& device);

void log_available_input_devices(platform::audio::AudioHost& host);


}  // namespace app_lib::audio
