#pragma once
// Recording files for the web UI to read and delete, and one WAV file per history entry.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::audio {

// "recordings" in the application's data directory.
Result<std::filesystem::path> recordings_dir(shell::AppHandle& app);

// "recording-" + digits + ".wav" or "-raw.wav".
bool is_recording_file_name(std::string_view name);
// The resolved path when it names a recording file inside the recordings directory (links
// resolved), else an error text.
Result<std::filesystem::path> checked_recording_path(shell::AppHandle& app, const std::string& file_path);

Result<std::filesystem::path> dictation_audio_path_in_dir(const std::filesystem::path& data_dir,
                                                          const std::string& entry_id);

Result<std::vector<std::uint8_t>> read_recording_bytes(shell::AppHandle& app, const std::string& file_path);
VoidResult delete_recording(shell::AppHandle& app, const std::string& file_path);

}  // namespace app_lib::audio
