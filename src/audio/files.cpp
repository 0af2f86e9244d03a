#include "audio/files.h"

#include <cerrno>
#include <system_error>

#include "audio/recording.h"
#include "base/confined_dir.h"
#include "shell/private_file.h"

namespace app_lib::audio {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordings = "recordings";
constexpr const char* kDictationAudio = "dictation-audio";
constexpr const char* kNotARecording = "not a recording file";

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The data directory's handle; the directory is made (0700) when missing, as the shell would.
Result<ConfinedDir> open_dir(const fs::path& dir) {
  if (auto made = shell::ensure_private_dir(dir); !made) return fail(errno_text(made.error()));
  auto opened = ConfinedDir::open(dir);
  if (!opened) return fail(errno_text(opened.error()));
  return std::move(*opened);
}

// A file a command names, resolved in the data directory: the directory's handle and the file's
// path as `path_in_dir` gives it for that directory.
struct InDataDir {
  ConfinedDir root;
  fs::path path;
};

template <class PathInDir>
Result<InDataDir> resolve_in_data_dir(shell::AppHandle& app, PathInDir path_in_dir) {
  auto data = app.app_data_dir();
  if (!data) return fail(data.error());
  Result<fs::path> path = path_in_dir(*data);
  if (!path) return fail(path.error());
  auto root = open_dir(*data);
  if (!root) return fail(root.error());
  return InDataDir{std::move(*root), std::move(*path)};
}

// A recording file as the commands reach it; its path is the one below the data directory.
Result<InDataDir> locate_recording(shell::AppHandle& app, const std::string& file_path) {
  return resolve_in_data_dir(app, [&](const fs::path& data) { return recording_path_in_dir(data, file_path); });
}

// A link met on the way is the same refusal as a path outside the folder.
std::string recording_error(int err) { return err == ELOOP ? kNotARecording : errno_text(err); }

// The whole recording file; errors without the command's words.
Result<std::vector<std::uint8_t>> recording_bytes(shell::AppHandle& app, const std::string& file_path) {
  auto file = locate_recording(app, file_path);
  if (!file) return fail(file.error());
  auto bytes = file->root.read_bytes(file->path);
  if (!bytes) return fail(recording_error(bytes.error()));
  return std::move(*bytes);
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
  return *data / kRecordings;
}

VoidResult make_recordings_dir(const fs::path& data_dir) {
  auto root = open_dir(data_dir);
  if (!root) return fail(root.error());
  if (auto made = root->make_dirs(kRecordings); !made) return fail(errno_text(made.error()));
  return {};
}

void remove_recording_quietly(const fs::path& path) {
  const fs::path folder = path.parent_path();
  if (folder.filename() != kRecordings || !is_recording_file_name(path.filename().native())) return;
  if (auto root = ConfinedDir::open(folder.parent_path()))
    (void)root->remove_file(fs::path(kRecordings) / path.filename());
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

Result<fs::path> recording_path_in_dir(const fs::path& data_dir, const std::string& file_path) {
  fs::path given(file_path);
  if (file_path.empty() || !given.is_absolute()) return fail(kNotARecording);
  given = given.lexically_normal();
  if (given.parent_path() != (data_dir / kRecordings).lexically_normal() ||
      !is_recording_file_name(given.filename().native()))
    return fail(kNotARecording);
  return fs::path(kRecordings) / given.filename();
}

Result<fs::path> dictation_audio_path_in_dir(const fs::path& data_dir, const std::string& entry_id) {
  if (entry_id.empty()) return fail("History entry id is required");
  for (unsigned char c : entry_id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return fail("History entry id contains invalid characters");
  }
  return data_dir / kDictationAudio / (entry_id + ".wav");
}

Result<std::vector<std::uint8_t>> read_recording_bytes(shell::AppHandle& app, const std::string& file_path) {
  auto bytes = recording_bytes(app, file_path);
  if (!bytes) return fail("Failed to read recording file: " + bytes.error());
  return bytes;
}

VoidResult delete_recording(shell::AppHandle& app, const std::string& file_path) {
  auto file = locate_recording(app, file_path);
  if (!file) return fail("Failed to delete recording file: " + file.error());
  // A link there is no recording file; removing it would harm nothing outside, but it is refused
  // as the read refuses it.
  if (auto st = file->root.status(file->path); st && S_ISLNK(st->st_mode))
    return fail(std::string("Failed to delete recording file: ") + kNotARecording);
  auto removed = file->root.remove_file(file->path);
  if (!removed && removed.error() != ENOENT)
    return fail("Failed to delete recording file: " + recording_error(removed.error()));
  return {};
}

}  // namespace app_lib::audio

// ---- the commands ----
#include "audio/commands.h"
#include "base/logging.h"

namespace app_lib::audio {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "app_lib::audio";

// The history keeps an entry's words when its audio cannot be written (a full disk); the log says
// whose audio was lost and why.
Result<Json> told_if_lost(const std::string& entry_id, Result<Json> written) {
  if (!written)
    logging::warn(kTarget, "The audio of history entry {} was not kept: {}", logging::quoted(entry_id), written.error());
  return written;
}

// One entry's audio: the data directory's handle, the path below it and the path the web UI sees.
struct Entry {
  ConfinedDir root;
  fs::path relative;
  fs::path path;
};

Result<Entry> entry_of(AppHandle& app, const std::string& entry_id) {
  auto found =
      resolve_in_data_dir(app, [&](const fs::path& data) { return dictation_audio_path_in_dir(data, entry_id); });
  if (!found) return fail(found.error());
  // A link or a file in the folder's place would lead the commands outside.
  if (auto folder = found->root.status(kDictationAudio); folder ? !S_ISDIR(folder->st_mode) : folder.error() != ENOENT)
    return fail("The dictation audio folder is not a folder of the data directory");
  fs::path relative = fs::path(kDictationAudio) / found->path.filename();
  return Entry{std::move(found->root), std::move(relative), std::move(found->path)};
}

VoidResult make_folder(const Entry& entry) {
  if (auto made = entry.root.make_dirs(kDictationAudio); !made)
    return fail("Failed to create dictation audio directory: " + errno_text(made.error()));
  return {};
}

// 0600, replaced whole; a link planted at the path is replaced, never followed.
VoidResult write_private(const Entry& entry, const std::vector<std::uint8_t>& bytes) {
  auto written = entry.root.write_atomically(
      entry.relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) return fail(errno_text(written.error()));
  return {};
}

Result<Json> write_entry_audio(AppHandle& app, const std::string& entry_id, const std::vector<std::uint8_t>& bytes) {
  auto entry = entry_of(app, entry_id);
  if (!entry) return fail(entry.error());
  if (auto made = make_folder(*entry); !made) return fail(made.error());
  if (auto written = write_private(*entry, bytes); !written) return fail("Failed to write dictation audio: " + written.error());
  return Json(path_text(entry->path));
}

Result<Json> persist_entry_audio(AppHandle& app, const std::string& entry_id, const std::string& source_file_path) {
  auto entry = entry_of(app, entry_id);
  if (!entry) return fail(entry.error());
  if (auto made = make_folder(*entry); !made) return fail(made.error());
  auto source = recording_bytes(app, source_file_path);
  if (!source) return fail("Failed to persist dictation audio: " + source.error());
  if (auto written = write_private(*entry, *source); !written) return fail("Failed to persist dictation audio: " + written.error());
  return Json(path_text(entry->path));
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
  return told_if_lost(entry_id, write_entry_audio(app, entry_id, bytes));
}

Result<Json> read_dictation_audio(AppHandle& app, const std::string& entry_id) {
  auto entry = entry_of(app, entry_id);
  if (!entry) return fail(entry.error());
  // No metadata is no audio; a link there is read (and refused) below.
  if (auto st = entry->root.status(entry->relative); !st && st.error() != ELOOP) return Json(nullptr);
  auto bytes = entry->root.read_bytes(entry->relative);
  if (!bytes) return fail("Failed to read dictation audio: " + errno_text(bytes.error()));
  return bytes_json(*bytes);
}

Result<Json> delete_dictation_audio(AppHandle& app, const std::string& entry_id) {
  auto entry = entry_of(app, entry_id);
  if (!entry) return fail(entry.error());
  auto removed = entry->root.remove_file(entry->relative);
  if (!removed && removed.error() != ENOENT)
    return fail("Failed to delete dictation audio: " + errno_text(removed.error()));
  return Json(nullptr);
}

Result<Json> get_dictation_audio_path(AppHandle& app, const std::string& entry_id) {
  auto entry = entry_of(app, entry_id);
  if (!entry) return fail(entry.error());
  // Only a file of this folder is the entry's audio; a link there is none.
  auto st = entry->root.status(entry->relative);
  if (!st || !S_ISREG(st->st_mode)) return Json(nullptr);
  return Json(path_text(entry->path));
}

Result<Json> persist_dictation_audio(AppHandle& app, const std::string& entry_id, const std::string& source_file_path) {
  return told_if_lost(entry_id, persist_entry_audio(app, entry_id, source_file_path));
}

}  // namespace app_lib::audio
