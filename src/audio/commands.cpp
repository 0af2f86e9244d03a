// The bridge's entry points into the dictation pipeline's recording and device code.
#include "audio/commands.h"

#include "audio/audio_state.h"
#include "audio/devices.h"
#include "audio/recording.h"
#include "platform/backends.h"

namespace app_lib::audio {

// start_recording, stop_recording and cancel_recording are defined in recording.cpp.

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

}  // namespace app_lib::audio
