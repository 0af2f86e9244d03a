#pragma once
// Files only their owner may read, in folders only their owner may enter: the data directory holds
// the session, the history and the recordings.
#include <expected>
#include <filesystem>
#include <string_view>

namespace app_lib::shell {

// Why a private write failed: the step and its errno.
struct PrivateFileError {
  enum class Step { CreateFolder, WriteFile } step;
  int code;
};

// Creates the folder 0700 (its missing parents with the default modes); an existing folder of this
// user with wider modes is narrowed to 0700.
std::expected<void, int> ensure_private_dir(const std::filesystem::path& dir);

// Writes the whole text to a 0600 temporary file beside the target, syncs it and renames it over
// the target, so a crash leaves either the old file or the new one, never a torn one. The folder
// is made private first.
std::expected<void, PrivateFileError> write_private_file(const std::filesystem::path& target, std::string_view text);

}  // namespace app_lib::shell
