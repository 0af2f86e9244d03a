#include "audio/files.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

#include "audio/recording.h"

namespace app_lib::audio {
namespace {

namespace fs = std::filesystem;

std::mutex g_dir_mutex;
std::optional<fs::path> g_data_dir;

fs::path xdg_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "com.vumo.voice";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".local/share/com.vumo.voice";
}

Result<std::vector<std::uint8_t>> read_all(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return fail(std::make_error_code(std::errc::is_a_directory).message());
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::error_code(errno, std::generic_category()).message());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(std::error_code(errno, std::generic_category()).message());
  return bytes;
}

Json bytes_json(const std::vector<std::uint8_t>& bytes) {
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(bytes.size());
  for (auto b : bytes) array.push_back(b);
  return array;
}

}  // namespace

void remember_data_dir(const fs::path& data_dir) {
  std::lock_guard lock(g_dir_mutex);
  g_data_dir = data_dir;
}

fs::path recordings_dir() {
  std::lock_guard lock(g_dir_mutex);
  return (g_data_dir ? *g_data_dir : xdg_data_dir()) / "recordings";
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

Result<fs::path> checked_recording_path(const std::string& file_path) {
  constexpr const char* refused = "not a recording file";
  fs::path given(file_path);
  if (file_path.empty() || !given.is_absolute()) return fail(refused);
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(given, ec);
  if (ec) return fail(ec.message());
  fs::path dir = fs::weakly_canonical(recordings_dir(), ec);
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

Result<std::vector<std::uint8_t>> read_recording_bytes(const std::string& file_path) {
  auto path = checked_recording_path(file_path);
  if (!path) return fail("Failed to read recording file: " + path.error());
  auto bytes = read_all(*path);
  if (!bytes) return fail("Failed to read recording file: " + bytes.error());
  return bytes;
}

VoidResult delete_recording(const std::string& file_path) {
  auto path = checked_recording_path(file_path);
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
  remember_data_dir(*data);
  return dictation_audio_path_in_dir(*data, entry_id);
}

VoidResult ensure_parent(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) return fail("Failed to resolve dictation audio directory");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail("Failed to create dictation audio directory: " + ec.message());
  return {};
}

}  // namespace

Result<Json> read_recording_file(const std::string& file_path) {
  auto bytes = read_recording_bytes(file_path);
  if (!bytes) return fail(bytes.error());
  return bytes_json(*bytes);
}

Result<Json> delete_recording_file(const std::string& file_path) {
  if (auto done = delete_recording(file_path); !done) return fail(done.error());
  return Json(nullptr);
}

Result<Json> write_dictation_audio(AppHandle& app, const std::string& entry_id, const std::vector<std::uint8_t>& bytes) {
  auto path = entry_path(app, entry_id);
  if (!path) return fail(path.error());
  if (auto made = ensure_parent(*path); !made) return fail(made.error());
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  if (!out) return fail("Failed to write dictation audio: " + std::error_code(errno, std::generic_category()).message());
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return fail("Failed to write dictation audio: " + std::error_code(errno, std::generic_category()).message());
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
  auto source = checked_recording_path(source_file_path);
  if (!source) return fail("Failed to persist dictation audio: " + source.error());
  std::error_code ec;
  fs::copy_file(*source, *path, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail("Failed to persist dictation audio: " + ec.message());
  return Json(path_text(*path));
}

}  // namespace app_lib::audio
