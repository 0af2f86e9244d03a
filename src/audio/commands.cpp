// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

#include "audio/audio_state.h"
namespace app_lib::audio {

Result<Json> delete_dictation_audio(AppHandle& /*app*/, const std::string& /*entry_id*/) {
  return fail("delete_dictation_audio is not available in this build");
}

Result<Json> read_dictation_audio(AppHandle& /*app*/, const std::string& /*entry_id*/) {
  return fail("read_dictation_audio is not available in this build");
}

Result<Json> get_dictation_audio_path(AppHandle& /*app*/, const std::string& /*entry_id*/) {
  return fail("get_dictation_audio_path is not available in this build");
}

Result<Json> write_dictation_audio(AppHandle& /*app*/, const std::string& /*entry_id*/, const std::vector<std::uint8_t>& /*bytes*/) {
  return fail("write_dictation_audio is not available in this build");
}

Result<Json> persist_dictation_audio(AppHandle& /*app*/, const std::string& /*entry_id*/, const std::string& /*source_file_path*/) {
  return fail("persist_dictation_audio is not available in this build");
}

Result<Json> delete_recording_file(const std::string& /*file_path*/) {
  return fail("delete_recording_file is not available in this build");
}

Result<Json> read_recording_file(const std::string& /*file_path*/) {
  return fail("read_recording_file is not available in this build");
}

Result<Json> cancel_recording(AudioState& /*state*/) {
  return fail("cancel_recording is not available in this build");
}

Result<Json> stop_recording(AudioState& /*state*/) {
  return fail("stop_recording is not available in this build");
}

Result<Json> is_recording_active(AudioState& /*state*/) {
  return fail("is_recording_active is not available in this build");
}

Result<Json> list_input_devices() {
  return fail("list_input_devices is not available in this build");
}

Result<Json> start_recording(AppHandle& /*app*/, AudioState& /*state*/, std::optional<bool> /*stream_pcm*/, const std::optional<std::string>& /*device_name*/) {
  return fail("start_recording is not available in this build");
}

}  // namespace app_lib::audio
