#include "shell/plugins/updater/installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <fmt/format.h>

namespace app_lib::shell::plugins::updater {
namespace fs = std::filesystem;
namespace {

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

VoidResult step(const InstallRequest& request, InstallStep s) {
  return request.before_step ? request.before_step(s) : VoidResult{};
}

// The entry's path inside the folder, or nothing for the root entry; an error for anything that
// could reach outside the folder.
Result<std::optional<fs::path>> relative_entry_path(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);
  if (name.empty() || name == ".") return std::optional<fs::path>{};
  fs::path path(name);
  if (path.is_absolute()) return fail(fmt::format("the package holds an absolute path: {}", name));
  for (const auto& part : path)
    if (part == ".." || part.empty()) return fail(fmt::format("the package holds a path outside its folder: {}", name));
  return std::optional<fs::path>(path);
}

// A link may only point inside the folder.
bool link_stays_inside(const fs::path& entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  fs::path resolved = (entry.parent_path() / fs::path(target)).lexically_normal();
  return !resolved.empty() && *resolved.begin() != "..";
}

std::string archive_failure(archive* a, const char* what) {
  const char* text = archive_error_string(a);
  return fmt::format("{}: {}", what, text ? text : "unknown error");
}

VoidResult unpack(std::span<const std::uint8_t> bytes, const fs::path& into, const InstallRequest& request) {
  std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
  std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
  if (!reader || !writer) return fail("out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return fail(archive_failure(reader.get(), "the package is not a readable archive"));

  std::size_t entries = 0;
  while (true) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return fail(archive_failure(reader.get(), "the package is damaged"));
    if (auto ok = step(request, InstallStep::UnpackEntry); !ok) return ok;

    const char* name = archive_entry_pathname(entry);
    auto rel = relative_entry_path(name ? name : "");
    if (!rel) return fail(rel.error());
    if (!*rel) continue;
    auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
      return fail(fmt::format("the package holds an entry that is not a file, folder or link: {}", name));
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(**rel, target))
        return fail(fmt::format("the package holds a link that points outside its folder: {}", name));
    }
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);  // no set-id or sticky bits
    archive_entry_set_pathname(entry, (into / **rel).c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
      return fail(archive_failure(writer.get(), "could not unpack the package"));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while ((r = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
        return fail(archive_failure(writer.get(), "could not unpack the package"));
    }
    if (r != ARCHIVE_EOF) return fail(archive_failure(reader.get(), "the package is damaged"));
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
      return fail(archive_failure(writer.get(), "could not unpack the package"));
    ++entries;
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    return fail(archive_failure(writer.get(), "could not unpack the package"));
  if (entries == 0) return fail("the package is empty");
  return {};
}

Result<Json> read_record(const fs::path& dir) {
  std::ifstream in(dir / kInstallRecordName, std::ios::binary);
  if (!in) return fail("no install record");
  std::stringstream text;
  text << in.rdbuf();
  Json record = Json::parse(text.str(), nullptr, false);
  if (!record.is_object() || !record.contains("identifier") || !record["identifier"].is_string() ||
      !record.contains("version") || !record["version"].is_string())
    return fail("an unreadable install record");
  return record;
}

VoidResult check_unpacked(const fs::path& dir, const InstallRequest& request) {
  auto record = read_record(dir);
  if (!record) return fail(fmt::format("the package is not a program folder ({})", record.error()));
  if ((*record)["identifier"] != request.identifier)
    return fail(fmt::format("the package is for another application ({})", (*record)["identifier"].get<std::string>()));
  if ((*record)["version"] != request.version)
    return fail(fmt::format("the package holds version {}, not the offered {}",
                            (*record)["version"].get<std::string>(), request.version));
  struct stat st;
  fs::path program = dir / request.executable_name;
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
    return fail(fmt::format("the package holds no program file {}", request.executable_name));
  return {};
}

// One atomic exchange where the file system offers it; else two renames, undone on failure.
VoidResult swap_folders(const fs::path& staging, const fs::path& program_dir, fs::path& old_dir) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, program_dir.c_str(), RENAME_EXCHANGE) == 0) {
    old_dir = staging;
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return fail(fmt::format("could not replace the program folder: {}", std::strerror(errno)));
  fs::path backup = staging;
  backup += ".old";
  if (::rename(program_dir.c_str(), backup.c_str()) != 0)
    return fail(fmt::format("could not replace the program folder: {}", std::strerror(errno)));
  if (::rename(staging.c_str(), program_dir.c_str()) != 0) {
    int err = errno;
    ::rename(backup.c_str(), program_dir.c_str());
    return fail(fmt::format("could not replace the program folder: {}", std::strerror(err)));
  }
  old_dir = backup;
  return {};
}

}  // namespace

VoidResult install_package(std::span<const std::uint8_t> archive_bytes, const InstallRequest& request) {
  const fs::path& program_dir = request.program_dir;
  auto failed = [](const std::string& why) { return fail(fmt::format("Could not install the update: {}", why)); };

  auto current = read_record(program_dir);
  if (!current || (*current)["identifier"] != request.identifier)
    return failed(fmt::format("{} is not an installed copy of this application, so it is left as it is",
                              program_dir.string()));

  if (auto ok = step(request, InstallStep::CreateStaging); !ok) return failed(ok.error());
  std::string pattern = (program_dir.parent_path() / ("." + program_dir.filename().string() + ".update-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return failed(fmt::format("could not create a folder beside the program: {}", std::strerror(errno)));
  fs::path staging = pattern;
  ::chmod(staging.c_str(), 0755);
  auto discard = [&] {
    std::error_code ec;
    fs::remove_all(staging, ec);
  };

  if (auto ok = unpack(archive_bytes, staging, request); !ok) {
    discard();
    return failed(ok.error());
  }
  if (auto ok = step(request, InstallStep::CheckUnpacked); !ok) {
    discard();
    return failed(ok.error());
  }
  if (auto ok = check_unpacked(staging, request); !ok) {
    discard();
    return failed(ok.error());
  }
  if (auto ok = step(request, InstallStep::Swap); !ok) {
    discard();
    return failed(ok.error());
  }
  fs::path old_dir;
  if (auto ok = swap_folders(staging, program_dir, old_dir); !ok) {
    discard();
    return failed(ok.error());
  }
  // The new program is in place; a leftover old folder costs only space.
  if (step(request, InstallStep::RemoveOld)) {
    std::error_code ec;
    fs::remove_all(old_dir, ec);
  }
  return {};
}

}  // namespace app_lib::shell::plugins::updater
