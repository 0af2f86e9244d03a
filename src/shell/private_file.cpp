/*
 * Makes sure a directory exists with access for its owner alone, and reports a failed mkdir as its
 * errno.
 */
#include "shell/private_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace app_lib::shell {

std::expected<void, int> ensure_private_dir(const std::filesystem::path& dir) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Any group or other bit triggers the change: 0755 & 077 is 055, while 0700 gives 0 and is
    // left alone.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::chmod(dir.c_str(), 0700);
    return {};
  }
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
  return {};
}

}  // namespace app_lib::shell
