/*
 * Acts as a sound system in memory: a device keeps the configuration and callbacks of its stream,
 * and deliver_bytes() and disconnect() call them directly on the caller's thread. Samples flow
 * only after build_input_stream() and then play(). The stream holds just a plain pointer to its
 * device, so the device must outlive it.
 */
#include "platform/sim/audio_sim.h"

namespace app_lib::platform::sim {

SimInputStream::~SimInputStream() {
  // Waits for a callback running on another thread, so none runs after destruction. Destroying the
  // stream from inside its own callback would deadlock, as the mutex is not recursive.
  std::lock_guard lock(device_->mutex_);
  device_->has_stream_ = false;
  device_->playing_ = false;
  device_->data_ = nullptr;
  device_->error_ = nullptr;
}

VoidResult SimInputStream::play() {
  std::lock_guard lock(device_->mutex_);
  if (device_->play_error) return fail(*device_->play_error);
  device_->playing_ = true;
  return {};
}

Result<std::string> SimInputDevice::name() const {
  if (name_error) return fail(*name_error);
  return name_;
}

Result<audio::StreamConfig> SimInputDevice::default_input_config() const {
  if (default_config_error) return fail(*default_config_error);
  return default_config_;
}

Result<std::vector<audio::ConfigRange>> SimInputDevice::supported_input_configs() const {
  if (ranges_error) return fail(*ranges_error);
  if (!ranges.empty()) return ranges;
  // Without scripted ranges the default configuration becomes the single range, its rate serving
  // as both ends: 48000 to 48000.
  return std::vector<audio::ConfigRange>{
      {default_config_.channels, default_config_.sample_rate, default_config_.sample_rate, default_config_.format}};
}

Result<std::unique_ptr<audio::InputStream>> SimInputDevice::build_input_stream(const audio::StreamConfig& config,
                                                                              audio::DataCallback data,
                                                                              audio::ErrorCallback error) {
  std::lock_guard lock(mutex_);
  // Both checks come before any state changes, so a failed build leaves the device as it was.
  // disconnected_ is never cleared, so an unplugged device refuses for good.
  if (build_error) return fail(*build_error);
  if (disconnected_) return fail("The requested device is no longer available");
  has_stream_ = true;
  playing_ = false;
  reported_ = false;
  config_ = config;
  data_ = std::move(data);
  error_ = std::move(error);
  return std::unique_ptr<audio::InputStream>(std::make_unique<SimInputStream>(this));
}

// The count is in samples, not bytes: 480 floats arrive as 480.
bool SimInputDevice::deliver_bytes(const void* data, std::size_t samples) {
  // The callback runs under the device lock, as a real capture thread would hold its own.
  std::lock_guard lock(mutex_);
  if (!has_stream_ || !playing_ || disconnected_ || !data_) return false;
  data_(data, samples);
  return true;
}

void SimInputDevice::disconnect() {
  std::lock_guard lock(mutex_);
  disconnected_ = true;
  // Tests has_stream_, not playing_, so a stream built but not yet played hears of the loss too.
  if (has_stream_ && error_ && !reported_) {
    playing_ = false;
    reported_ = true;
    error_("The requested device is no longer available");
  }
}

bool SimInputDevice::streaming() const {
  std::lock_guard lock(mutex_);
  return has_stream_ && playing_;
}

std::optional<audio::StreamConfig> SimInputDevice::opened_config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

Result<std::vector<std::shared_ptr<audio::InputDevice>>> SimAudioHost::input_devices() {
  // Runs before the list is copied, so a device added here is in this result. The first call gets
  // 0, and failed enumerations count as well.
  if (before_enumeration) before_enumeration(enumerations);
  ++enumerations;
  if (enumeration_error) return fail(*enumeration_error);
  return std::vector<std::shared_ptr<audio::InputDevice>>(devices.begin(), devices.end());
}

std::shared_ptr<audio::InputDevice> SimAudioHost::default_input_device() { return default_device; }

// The new device does not become the default; default_device is set separately.
std::shared_ptr<SimInputDevice> SimAudioHost::add_device(std::string name, audio::StreamConfig config) {
  auto device = std::make_shared<SimInputDevice>(std::move(name), config);
  devices.push_back(device);
  return device;
}

void SimAudioHost::remove_device(const std::shared_ptr<SimInputDevice>& device) {
  std::erase(devices, device);
  if (default_device == device) default_device = nullptr;
  // Lists handed out earlier still share the device, so leaving the list is not enough: this makes
  // later builds on it fail.
  device->disconnect();
}

}  // namespace app_lib::platform::sim
