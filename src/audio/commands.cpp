// The bridge's entry points into the dictation pipeline's recording and device code.
#include "audio/commands.h"

#include "audio/audio_state.h"
#include "audio/devices.h"
#include "audio/recording.h"
#include "platform/backends.h"

namespace app_lib::audio {

// stop_recording and cancel_recording are defined in recording.cpp.

Result<Json> is_recording_active(AudioState& state) {
  auto active = recording_active(state);
  if (!active) return fail(active.error());
  return Json(*active);
}

Result<Json> list_input_devices() {
  auto devices = enumerate_input_devices(*platform::backends().audio_host);
  if (!devices) return fail(devices.error());
  Json out = Json::array();
  for (auto& d : *devices) out.push_back(Json{{"name", d.name}, {"is_default", d.is_default}});
  return out;
}

Result<Json> start_recording(AppHandle& app, AudioState& state, std::optional<bool> stream_pcm,
                             const std::optional<std::string>& device_name) {
  return audio::start_recording(app, state, StartOptions{stream_pcm.value_or(false), device_name});
}

}  // namespace app_lib::audio
