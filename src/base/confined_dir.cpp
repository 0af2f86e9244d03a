/*
 * Carries out file operations below one open directory descriptor. A path is split into checked
 * steps, each folder on the way is opened relative to the one before, and the last name is then
 * used through its parent's descriptor. parent_of does this walk for the file operations, while
 * make_dirs has its own loop because it also creates and opens the last step. The walk starts on
 * the borrowed root descriptor and owns each later one, closing it as it moves on. Failures travel
 * as errno values, so errno is taken before another call can change it.
 */
#include "base/confined_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace app_lib {
namespace {

// A descriptor that this scope owns, or one it only borrows (the root's).
class Fd {
 public:
  Fd() = default;
  Fd(int fd, bool owned) : fd_(fd), owned_(owned) {}
  // The source is left at -1, so a descriptor is closed by one owner only.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
      owned_ = other.owned_;
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }

 private:
  void reset() {
    if (owned_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool owned_ = false;
};

std::unexpected<int> failed(int err) { return std::unexpected(err); }

// The steps of a relative path; nothing that could climb out or restart at the top.
std::expected<std::vector<std::string>, int> steps_of(const std::filesystem::path& relative) {
  // The path "a/b" gives the steps "a" and "b"; "a/" is refused because its trailing slash yields
  // an empty last part.
  if (relative.empty() || relative.has_root_directory() || relative.has_root_name()) return failed(EINVAL);
  std::vector<std::string> steps;
  for (const auto& part : relative) {
    const std::string& name = part.native();
    if (name.empty() || name == "." || name == "..") return failed(EINVAL);
    steps.push_back(name);
  }
  if (steps.empty()) return failed(EINVAL);
  return steps;
}

// A folder one step down. ENOTDIR for a link would hide what was refused, so a link reads ELOOP.
std::expected<Fd, int> open_step(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return Fd(fd, true);
  // Saved first, since the fstatat below may overwrite errno.
  int err = errno;
  struct stat st{};
  if (err == ENOTDIR && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    err = ELOOP;
  return failed(err);
}

template <class Bytes>
std::expected<Bytes, int> read_whole(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return failed(errno);
  // The type is read from the open descriptor, so it belongs to the same file that is read below,
  // even if the name is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) return failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  // Opened without blocking (see read_regular); a regular file reads as usual again.
  if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return failed(errno);
  Bytes bytes;
  // The size is only a hint for the allocation; the loop reads until end of file, so a file that
  // grows or shrinks meanwhile does no harm to the buffer.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

// Opened without blocking, so a named pipe there does not wait for a writer; what is not a regular
// file is refused before anything is read. A socket cannot be opened at all (ENXIO), which is the
// same refusal.
template <class Bytes>
std::expected<Bytes, int> read_regular(const ConfinedDir& dir, const std::filesystem::path& relative) {
  auto fd = dir.open_file(relative, O_RDONLY | O_NONBLOCK);
  if (!fd) return failed(fd.error() == ENXIO ? EINVAL : fd.error());
  // Takes over the raw descriptor from open_file, so it is closed on success and on failure of
  // read_whole.
  Fd owned(*fd, true);
  return read_whole<Bytes>(owned.get());
}

std::string temporary_name(const std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  // The bounds are inclusive and sizeof counts the terminating NUL: 62 letters give a size of 63,
  // so the last index is 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string out = "." + name + ".tmp-";
  for (int i = 0; i < 8; ++i) out += kLetters[pick(random)];
  return out;
}

std::expected<void, int> write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  // A write may take only part of the text: if 4 of 10 bytes are taken, the next call starts at
  // offset 4 with 6 left.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// For a one-step path dir borrows the root's descriptor, so a Parent must not outlive its
// ConfinedDir.
struct ConfinedDir::Parent {
  Fd dir;
  std::string name;
};

std::expected<ConfinedDir, int> ConfinedDir::open(const std::filesystem::path& root) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  return ConfinedDir(fd);
}

ConfinedDir& ConfinedDir::operator=(ConfinedDir&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ConfinedDir::~ConfinedDir() {
  if (fd_ >= 0) ::close(fd_);
}

// For "a/b/c" this opens "a", then "b" inside it, and returns the descriptor of "b" with the name
// "c". The last step is neither opened nor checked for existence; that is left to the caller's own
// no-follow call.
std::expected<ConfinedDir::Parent, int> ConfinedDir::parent_of(const std::filesystem::path& relative) const {
  auto steps = steps_of(relative);
  if (!steps) return failed(steps.error());
  Fd dir(fd_, false);
  for (std::size_t i = 0; i + 1 < steps->size(); ++i) {
    auto next = open_step(dir.get(), (*steps)[i]);
    if (!next) return failed(next.error());
    dir = std::move(*next);
  }
  return Parent{std::move(dir), std::move(steps->back())};
}

std::expected<void, int> ConfinedDir::make_dirs(const std::filesystem::path& relative) const {
  auto steps = steps_of(relative);
  if (!steps) return failed(steps.error());
  Fd dir(fd_, false);
  for (const auto& name : *steps) {
    // EEXIST says only that something has the name; open_step then fails unless it is a real
    // folder.
    if (::mkdirat(dir.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
    auto next = open_step(dir.get(), name);
    if (!next) return failed(next.error());
    // A mode of 0755 leaves 055 under the mask and is narrowed; a folder of another user keeps its
    // mode.
    struct stat st{};
    if (::fstat(next->get(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
      ::fchmod(next->get(), 0700);
    dir = std::move(*next);
  }
  return {};
}

std::expected<struct stat, int> ConfinedDir::status(const std::filesystem::path& relative) const {
  auto parent = parent_of(relative);
  if (!parent) return failed(parent.error());
  struct stat st{};
  if (::fstatat(parent->dir.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
  return st;
}

std::expected<int, int> ConfinedDir::open_file(const std::filesystem::path& relative, int flags) const {
  auto parent = parent_of(relative);
  if (!parent) return failed(parent.error());
  // The mode matters only when the flags contain O_CREAT and the file is new.
  const int fd = ::openat(parent->dir.get(), parent->name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failed(errno);
  return fd;
}

std::expected<std::string, int> ConfinedDir::read_text(const std::filesystem::path& relative) const {
  return read_regular<std::string>(*this, relative);
}

std::expected<std::vector<std::uint8_t>, int> ConfinedDir::read_bytes(const std::filesystem::path& relative) const {
  return read_regular<std::vector<std::uint8_t>>(*this, relative);
}

std::expected<void, int> ConfinedDir::write_atomically(const std::filesystem::path& relative,
                                                       std::string_view text) const {
  auto parent = parent_of(relative);
  if (!parent) return failed(parent.error());
  const int dir = parent->dir.get();
  std::string temporary;
  int fd = -1;
  // O_EXCL makes a taken name fail with EEXIST, which draws a new name; any other error ends the
  // attempts at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = temporary_name(parent->name);
    fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return failed(errno);
  }
  if (fd < 0) return failed(EEXIST);
  // The error arrives by value, so the close and unlink here cannot change what is reported.
  auto abandon = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(dir, temporary.c_str(), 0);
    return failed(err);
  };
  // The umask may have removed bits at creation; this sets exactly 0600.
  if (::fchmod(fd, 0600) != 0) return abandon(errno);
  if (auto written = write_all(fd, text); !written) return abandon(written.error());
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (::fsync(fd) != 0) return abandon(errno);
  const int closed = ::close(fd);
  // Cleared before the result is checked, so abandon does not close the same number twice.
  fd = -1;
  if (closed != 0) return abandon(errno);
  if (::renameat(dir, temporary.c_str(), dir, parent->name.c_str()) != 0) return abandon(errno);
  ::fsync(dir);
  return {};
}

std::expected<void, int> ConfinedDir::remove_file(const std::filesystem::path& relative) const {
  auto parent = parent_of(relative);
  if (!parent) return failed(parent.error());
  // Without AT_REMOVEDIR a folder is refused.
  if (::unlinkat(parent->dir.get(), parent->name.c_str(), 0) != 0) return failed(errno);
  return {};
}

std::expected<void, int> ConfinedDir::rename(const std::filesystem::path& from, const std::filesystem::path& to) const {
  // Both parents are resolved before anything changes, so a missing target folder leaves the
  // source in place. An existing target file is replaced.
  auto source = parent_of(from);
  if (!source) return failed(source.error());
  auto target = parent_of(to);
  if (!target) return failed(target.error());
  if (::renameat(source->dir.get(), source->name.c_str(), target->dir.get(), target->name.c_str()) != 0)
    return failed(errno);
  return {};
}

}  // namespace app_lib
