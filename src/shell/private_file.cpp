#include "shell/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace app_lib::shell {

std::expected<void, int> ensure_private_dir(const std::filesystem::path& dir) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::chmod(dir.c_str(), 0700);
    return {};
  }
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
  return {};
}

std::expected<void, PrivateFileError> write_private_file(const std::filesystem::path& target, std::string_view text) {
  using Step = PrivateFileError::Step;
  auto failed = [](int code) { return std::unexpected(PrivateFileError{Step::WriteFile, code}); };
  if (auto made = ensure_private_dir(target.parent_path()); !made)
    return std::unexpected(PrivateFileError{Step::CreateFolder, made.error()});
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());  // created 0600
  if (fd < 0) return failed(errno);
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(pattern.c_str());
    return failed(err);
  };
  if (::fchmod(fd, 0600) != 0) return abandon(errno);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(pattern.c_str());
    return failed(err);
  }
  if (::rename(pattern.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(pattern.c_str());
    return failed(err);
  }
  int dir_fd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace app_lib::shell
