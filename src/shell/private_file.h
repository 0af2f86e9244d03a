#pragma once
// Folders only their owner may enter: the data directory holds the session, the history and the
// recordings; the files below it are written through ConfinedDir (base/confined_dir.h).
#include <expected>
#include <filesystem>

namespace app_lib::shell {

// Creates the folder 0700 (its missing parents with the default modes); an existing folder of this
// user with wider modes is narrowed to 0700.
std::expected<void, int> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace app_lib::shell
