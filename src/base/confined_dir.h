#pragma once
// Files below one folder, reached without following any link. The folder is opened once as a
// handle and each step below it is opened relative to the step before with no-follow flags, so a
// link planted in place of a folder, a file or any step between never leads outside. Paths are
// relative; an absolute path or an empty, "." or ".." step is refused with EINVAL, a link at any
// step with ELOOP.
// Failures are errno values; text them with std::generic_category().
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app_lib {

class ConfinedDir {
 public:
  // The folder itself is taken as given: links in its own path are the user's choice.
  static std::expected<ConfinedDir, int> open(const std::filesystem::path& root);

  ConfinedDir(ConfinedDir&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ConfinedDir& operator=(ConfinedDir&& other) noexcept;
  ConfinedDir(const ConfinedDir&) = delete;
  ConfinedDir& operator=(const ConfinedDir&) = delete;
  ~ConfinedDir();

  // Creates the folder and its missing steps 0700; an existing step of this user with wider modes
  // is narrowed to 0700.
  std::expected<void, int> make_dirs(const std::filesystem::path& relative) const;

  // The entry itself, a link not followed (a link there reads as a link).
  std::expected<struct stat, int> status(const std::filesystem::path& relative) const;

  // The whole content of a regular file (EISDIR for a folder, EINVAL for anything else: a named
  // pipe, a device or a socket is refused without waiting on it).
  std::expected<std::string, int> read_text(const std::filesystem::path& relative) const;
  std::expected<std::vector<std::uint8_t>, int> read_bytes(const std::filesystem::path& relative) const;

  // A descriptor of the file, created 0600 when missing; the caller owns it. `flags` are open(2)
  // flags; no-follow and close-on-exec are always added.
  std::expected<int, int> open_file(const std::filesystem::path& relative, int flags) const;

  // Writes the whole text to a 0600 temporary file beside the target, syncs it and renames it over
  // the target, so a crash leaves either the old file or the new one. A link at the target is
  // replaced, never followed.
  std::expected<void, int> write_atomically(const std::filesystem::path& relative, std::string_view text) const;

  // Removes the file (a link there is removed itself, its target untouched).
  std::expected<void, int> remove_file(const std::filesystem::path& relative) const;

  std::expected<void, int> rename(const std::filesystem::path& from, const std::filesystem::path& to) const;

 private:
  explicit ConfinedDir(int fd) : fd_(fd) {}

  // The handle of the folder holding the last step, and that step's name.
  struct Parent;
  std::expected<Parent, int> parent_of(const std::filesystem::path& relative) const;

  int fd_ = -1;
};

}  // namespace app_lib
