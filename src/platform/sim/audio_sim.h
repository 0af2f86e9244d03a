#pragma once
// In-memory audio host for tests: devices with given names and configurations whose streams
// deliver the samples a test hands them, on the test's thread, and that can disconnect.
#include <functional>
#include <mutex>
#include <vector>

#include "platform/audio.h"

namespace app_lib::platform::sim {

class SimInputDevice;

class SimInputStream : public audio::InputStream {
 public:
  explicit SimInputStream(SimInputDevice* device) : device_(device) {}
  ~SimInputStream() override;
  VoidResult play() override;

 private:
  SimInputDevice* device_;
};

class SimInputDevice : public audio::InputDevice, public std::enable_shared_from_this<SimInputDevice> {
 public:
  explicit SimInputDevice(std::string name, audio::StreamConfig default_config = {2, 48000, audio::SampleFormat::F32})
      : name_(std::move(name)), default_config_(default_config) {}

  Result<std::string> name() const override;
  Result<audio::StreamConfig> default_input_config() const override;
  Result<std::vector<audio::ConfigRange>> supported_input_configs() const override;
  Result<std::unique_ptr<audio::InputStream>> build_input_stream(const audio::StreamConfig& config,
                                                                 audio::DataCallback data,
                                                                 audio::ErrorCallback error) override;
  std::optional<bool> is_built_in() const override { return built_in; }

  // Hands one buffer to the running stream's data callback; false when none is playing.
  template <class T>
  bool deliver(const std::vector<T>& samples) {
    return deliver_bytes(samples.data(), samples.size());
  }
  bool deliver_bytes(const void* data, std::size_t samples);
  // The device goes away: the stream stops delivering and its error callback hears of it once.
  void disconnect();
  bool streaming() const;
  std::optional<audio::StreamConfig> opened_config() const;

  // Scriptable answers.
  std::optional<std::string> name_error;
  std::optional<std::string> default_config_error;
  std::optional<std::string> ranges_error;
  std::vector<audio::ConfigRange> ranges;
  std::optional<std::string> build_error;
  std::optional<std::string> play_error;
  std::optional<bool> built_in;

 private:
  friend class SimInputStream;
  std::string name_;
  audio::StreamConfig default_config_;
  mutable std::mutex mutex_;
  bool has_stream_ = false;
  bool playing_ = false;
  bool disconnected_ = false;
  bool reported_ = false;
  std::optional<audio::StreamConfig> config_;
  audio::DataCallback data_;
  audio::ErrorCallback error_;
};

class SimAudioHost : public audio::AudioHost {
 public:
  std::string name() const override { return "sim"; }
  Result<std::vector<std::shared_ptr<audio::InputDevice>>> input_devices() override;
  std::shared_ptr<audio::InputDevice> default_input_device() override;

  std::shared_ptr<SimInputDevice> add_device(std::string name,
                                             audio::StreamConfig config = {2, 48000, audio::SampleFormat::F32});
  // The device is unplugged: it leaves the list (and the default, when it was that) and its
  // running stream, if any, ends as a disconnect.
  void remove_device(const std::shared_ptr<SimInputDevice>& device);

  std::vector<std::shared_ptr<SimInputDevice>> devices;
  std::shared_ptr<SimInputDevice> default_device;
  std::optional<std::string> enumeration_error;
  // Called before each enumeration with the number of enumerations so far (devices may appear).
  std::function<void(int)> before_enumeration;
  int enumerations = 0;
};

}  // namespace app_lib::platform::sim
