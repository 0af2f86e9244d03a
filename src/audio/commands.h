#pragma once
// The recording, audio-file and recording-diagnostics commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::audio {

using shell::AppHandle;

class AudioState;

Result<Json> delete_dictation_audio(AppHandle& app, const std::string& entry_id);
Result<Json> read_dictation_audio(AppHandle& app, const std::string& entry_id);
Result<Json> get_dictation_audio_path(AppHandle& app, const std::string& entry_id);
Result<Json> write_dictation_audio(AppHandle& app, const std::string& entry_id, const std::vector<std::uint8_t>& bytes);
Result<Json> persist_dictation_audio(AppHandle& app, const std::string& entry_id, const std::string& source_file_path);
Result<Json> delete_recording_file(AppHandle& app, const std::string& file_path);
Result<Json> read_recording_file(AppHandle& app, const std::string& file_path);
Result<Json> cancel_recording(AudioState& state);
Result<Json> stop_recording(AudioState& state);
Result<Json> is_recording_active(AudioState& state);
Result<Json> list_input_devices();
// Starts the one recording on the named input device (else the default one); streamPcm also
// emits its audio as PCM frames.
Result<Json> start_recording(AppHandle& app, AudioState& state, std::optional<bool> stream_pcm = std::nullopt,
                             const std::optional<std::string>& device_name = std::nullopt);
// One log line per finished recording with the web UI's silence verdict; never fails.
Result<Json> log_recording_diagnostics(float duration_secs, std::optional<float> peak_db, bool is_silent,
                                       const std::string& reason);

}  // namespace app_lib::audio
