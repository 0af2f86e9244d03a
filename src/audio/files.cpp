#include "audio/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

#include "audio/recording.h"
#include "shell/private_file.h"

namespace app_lib::audio {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The whole file; a link in its place is refused, never followed.
Result<std::vector<std::uint8_t>> read_all(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  struct stat st{};
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    const int err = !stated ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return fail(errno_text(err));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  unsigned char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(errno_text(err));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

// A folder of the data directory is used only when it is a real folder there (or not there yet):
// a link planted in its place would lead the file commands outside.
bool real_folder_or_missing(const fs::path& dir) {
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISDIR(st.st_mode);
}

Json bytes_json(const std::vector<std::uint8_t>& bytes) {
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(bytes.size());
  for (auto b : bytes) array.push_back(b);
  return array;
}

}  // namespace

Result<fs::path> recordings_dir(shell::AppHandle& app) {
  auto data = app.app_data_dir();
  if (!data) return fail(data.error());
  return *data / "recordings";
}

bool is_recording_file_name(std::string_view name) {
  constexpr std::string_view prefix = "recording-";
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == 0) return false;
  name.remove_prefix(digits);
  return name == ".wav" || name == "-raw.wav";
}

Result<fs::path> checked_recording_path(shell::AppHandle& app, const std::string& file_path) {
  constexpr const char* refused = "not a recording file";
  fs::path given(file_path);
  if (file_path.empty() || !given.is_absolute()) return fail(refused);
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(given, ec);
  if (ec) return fail(ec.message());
  auto recordings = recordings_dir(app);
  if (!recordings) return fail(recordings.error());
  if (!real_folder_or_missing(*recordings)) return fail(refused);
  fs::path dir = fs::weakly_canonical(*recordings, ec);
  if (ec) return fail(ec.message());
  if (resolved.parent_path() != dir || !is_recording_file_name(resolved.filename().native())) return fail(refused);
  return resolved;
}

Result<fs::path> dictation_audio_path_in_dir(const fs::path& data_dir, const std::string& entry_id) {
  if (entry_id.empty()) return fail("History entry id is required");
  for (unsigned char c : entry_id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return fail("History entry id contains invalid characters");
  }
  return data_dir / "dictation-audio" / (entry_id + ".wav");
}

Result<std::vector<std::uint8_t>> read_recording_bytes(shell::AppHandle& app, const std::string& file_path) {
  auto path = checked_recording_path(app, file_path);
  if (!path) return fail("Failed to read recording file: " + path.error());
  auto bytes = read_all(*path);
  if (!bytes) return fail("Failed to read recording file: " + bytes.error());
  return bytes;
}

VoidResult delete_recording(shell::AppHandle& app, const std::string& file_path) {
  auto path = checked_recording_path(app, file_path);
  if (!path) return fail("Failed to delete recording file: " + path.error());
  std::error_code ec;
  fs::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail("Failed to delete recording file: " + ec.message());
  return {};
}

}  // namespace app_lib::audio

// ---- the commands ----
#include "audio/commands.h"

namespace app_lib::audio {
namespace {

namespace fs = std::filesystem;

Result<fs::path> entry_path(AppHandle& app, const std::string& entry_id) {
  auto data = app.app_data_dir();
  if (!data) return fail(data.error());
  auto path = dictation_audio_path_in_dir(*data, entry_id);
  if (path && !real_folder_or_missing(path->parent_path()))
    return fail("The dictation audio folder is not a folder of the data directory");
  return path;
}

// 0600, replaced whole; a link planted at the path is replaced, never followed.
VoidResult write_private(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  auto written = shell::write_private_file(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) return fail(std::error_code(written.error().code, std::generic_category()).message());
  return {};
}

VoidResult ensure_parent(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) return fail("Failed to resolve dictation audio directory");
  if (auto made = shell::ensure_private_dir(parent); !made)
    return fail("Failed to create dictation audio directory: " +
                std::error_code(made.error(), std::generic_category()).message());
  return {};
}

}  // namespace

Result<Json> read_recording_file(AppHandle& app, const std::string& file_path) {
  auto bytes = read_recording_bytes(app, file_path);
  if (!bytes) return fail(bytes.error());
  return bytes_json(*bytes);
}

Result<Json> delete_recording_file(AppHandle& app, const std::string& file_path) {
  if (auto done = delete_recording(app, file_path); !done) return fail(done.error());
  return Json(nullptr);
}

Result<Json> write_dictation_audio(AppHandle& app, const std::string& entry_id, const std::vector<std::uint8_t>& bytes) {
  auto path = entry_path(app, entry_id);
  if (!path) return fail(path.error());
  if (auto made = ensure_parent(*path); !made) return fail(made.error());
  if (auto written = write_private(*path, bytes); !written) return fail("Failed to write dictation audio: " + written.error());
  return Json(path_text(*path));
}

Result<Json> read_dictation_audio(AppHandle& app, const std::string& entry_id) {
  auto path = entry_path(app, entry_id);
  if (!path) return fail(path.error());
  std::error_code ec;
  if (!fs::exists(*path, ec) || ec) return Json(nullptr);
  auto bytes = read_all(*path);
  if (!bytes) return fail("Failed to read dictation audio: " + bytes.error());
  return bytes_json(*bytes);
}

Result<Json> delete_dictation_audio(AppHandle& app, const std::string& entry_id) {
  auto path = entry_path(app, entry_id);
  if (!path) return fail(path.error());
  std::error_code ec;
  fs::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail("Failed to delete dictation audio: " + ec.message());
  return Json(nullptr);
}

Result<Json> get_dictation_audio_path(AppHandle& app, const std::string& entry_id) {
  auto path = entry_path(app, entry_id);
  if (!path) return fail(path.error());
  std::error_code ec;
  if (!fs::exists(*path, ec) || ec) return Json(nullptr);
  return Json(path_text(*path));
}

Result<Json> persist_dictation_audio(AppHandle& app, const std::string& entry_id, const std::string& source_file_path) {
  auto path = entry_path(app, entry_id);
  if (!path) return fail(path.error());
  if (auto made = ensure_parent(*path); !made) return fail(made.error());
  auto source = checked_recording_path(app, source_file_path);
  if (!source) return fail("Failed to persist dictation audio: " + source.error());
  auto bytes = read_all(*source);
  if (!bytes) return fail("Failed to persist dictation audio: " + bytes.error());
  if (auto written = write_private(*path, *bytes); !written) return fail("Failed to persist dictation audio: " + written.error());
  return Json(path_text(*path));
}

}  // namespace app_lib::audio
