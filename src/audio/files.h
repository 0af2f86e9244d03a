#pragma once
// Recording files for the web UI to read and delete, and one WAV file per history entry. Every
// file operation walks from the data directory's handle without following links, so a link
// planted for a folder or a file there never leads outside.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::audio {

// "recordings" in the application's data directory.
Result<std::filesystem::path> recordings_dir(shell::AppHandle& app);

// Makes "recordings" (0700) in the data directory; a link or a file in its place is refused.
VoidResult make_recordings_dir(const std::filesystem::path& data_dir);

// Removes a file this program made in the recordings folder, quietly; never through a link.
void remove_recording_quietly(const std::filesystem::path& path);

// "recording-" + digits + ".wav" or "-raw.wav".
bool is_recording_file_name(std::string_view name);

// The path below the data directory ("recordings/<name>") when `file_path` names a recording file
// there, compared as written (links are never resolved), else an error text.
Result<std::filesystem::path> recording_path_in_dir(const std::filesystem::path& data_dir, const std::string& file_path);

Result<std::filesystem::path> dictation_audio_path_in_dir(const std::filesystem::path& data_dir,
                                                          const std::string& entry_id);

Result<std::vector<std::uint8_t>> read_recording_bytes(shell::AppHandle& app, const std::string& file_path);
VoidResult delete_recording(shell::AppHandle& app, const std::string& file_path);

}  // namespace app_lib::audio
