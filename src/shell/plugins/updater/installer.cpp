/*
 * Replaces a program folder with the contents of a compressed tar held in memory, by way of a
 * sibling staging folder. install_package drives the work: it checks the installed copy, clears
 * leftovers, makes the staging folder, then has it unpacked, checked, synced and swapped in, in
 * that order. libarchive is reached through a table of function pointers, which unpack_here loads
 * before its first use. Failures travel up as results, and install_package removes the staging and
 * download folders. Staging folders and the old folder of a two-rename swap share one name prefix,
 * so a single scan finds both.
 */
#include "shell/plugins/updater/installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/confined_dir.h"
#include "base/lazy_library.h"
#include "shell/plugins/updater/update_version.h"

namespace app_lib::shell::plugins::updater {
namespace fs = std::filesystem;
namespace {

// Opened when an update is first installed, not with the program (see lazy_library.h).
struct ArchiveApi {
  static constexpr const char* kName = "libarchive";
  static constexpr const char* kSoname = "libarchive.so.13";
  // The signature comes from archive.h. decltype does not evaluate its operand, so naming the
  // function here does not tie the program to the library at link time.
  decltype(&archive_read_free) read_free = nullptr;
  decltype(&archive_write_free) write_free = nullptr;
  decltype(&archive_error_string) error_string = nullptr;
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_write_disk_new) write_disk_new = nullptr;
  decltype(&archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
  decltype(&archive_read_support_format_tar) read_support_format_tar = nullptr;
  decltype(&archive_write_disk_set_options) write_disk_set_options = nullptr;
  decltype(&archive_read_open_memory) read_open_memory = nullptr;
  decltype(&archive_read_next_header) read_next_header = nullptr;
  decltype(&archive_entry_pathname) entry_pathname = nullptr;
  decltype(&archive_entry_filetype) entry_filetype = nullptr;
  decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&archive_entry_symlink) entry_symlink = nullptr;
  decltype(&archive_entry_set_perm) entry_set_perm = nullptr;
  decltype(&archive_entry_perm) entry_perm = nullptr;
  decltype(&archive_entry_set_pathname) entry_set_pathname = nullptr;
  decltype(&archive_write_header) write_header = nullptr;
  decltype(&archive_read_data_block) read_data_block = nullptr;
  decltype(&archive_write_data_block) write_data_block = nullptr;
  decltype(&archive_write_finish_entry) write_finish_entry = nullptr;
  decltype(&archive_write_close) write_close = nullptr;

  // Nothing here compares a pointer with the symbol name beside it, so a wrong string would still
  // compile. A libarchive function newly used in this file needs both a member above and a line
  // here.
  void bind(LibraryBinder& b) {
    b(read_free, "archive_read_free");
    b(write_free, "archive_write_free");
    b(error_string, "archive_error_string");
    b(read_new, "archive_read_new");
    b(write_disk_new, "archive_write_disk_new");
    b(read_support_filter_gzip, "archive_read_support_filter_gzip");
    b(read_support_format_tar, "archive_read_support_format_tar");
    b(write_disk_set_options, "archive_write_disk_set_options");
    b(read_open_memory, "archive_read_open_memory");
    b(read_next_header, "archive_read_next_header");
    b(entry_pathname, "archive_entry_pathname");
    b(entry_filetype, "archive_entry_filetype");
    b(entry_hardlink, "archive_entry_hardlink");
    b(entry_symlink, "archive_entry_symlink");
    b(entry_set_perm, "archive_entry_set_perm");
    b(entry_perm, "archive_entry_perm");
    b(entry_set_pathname, "archive_entry_set_pathname");
    b(write_header, "archive_write_header");
    b(read_data_block, "archive_read_data_block");
    b(write_data_block, "archive_write_data_block");
    b(write_finish_entry, "archive_write_finish_entry");
    b(write_close, "archive_write_close");
  }
};

// Only once unpack_here has opened it.
const ArchiveApi& libarchive() { return **lazy_library<ArchiveApi>(); }

// unique_ptr calls its deleter only for a non-null handle, and such a handle exists only after the
// library was loaded, so the lookup through libarchive() holds here.
struct ReaderFree {
  void operator()(archive* a) const { libarchive().read_free(a); }
};
// The result of the free call is dropped, which is why unpack_here closes the writer itself
// beforehand and looks at that result.
struct WriterFree {
  void operator()(archive* a) const { libarchive().write_free(a); }
};

// Without a hook the default VoidResult stands for success, so the step goes ahead.
VoidResult step(const InstallRequest& request, InstallStep s) {
  return request.before_step ? request.before_step(s) : VoidResult{};
}

std::string errno_text(int err) { return std::generic_category().message(err); }

// For /opt/app this gives ".app.update-". The path must not end in a slash: filename() would then
// be empty, and parent_path() would be the program folder instead of the one around it.
std::string staging_prefix(const fs::path& program_dir) { return "." + program_dir.filename().string() + ".update-"; }

// The entry's path inside the folder, or nothing for the root entry; an error for anything that
// could reach outside the folder.
Result<std::optional<fs::path>> relative_entry_path(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);
  // "./" and "." both end here as the root entry, while "./bin/app/" has been cut to "bin/app" and
  // goes on.
  if (name.empty() || name == ".") return std::optional<fs::path>{};
  fs::path path(name);
  if (path.is_absolute()) return fail(fmt::format("the package holds an absolute path: {}", name));
  // Parts are compared whole, so "a/../b" is refused but "a/..b" passes.
  for (const auto& part : path)
    if (part == ".." || part.empty()) return fail(fmt::format("the package holds a path outside its folder: {}", name));
  return std::optional<fs::path>(path);
}

// Only targets that lead down from the link's own folder: no ".." step at all, so no chain of
// links unpacked in any order can lead out of the folder.
bool link_target_allowed(std::string_view target) {
  // The empty test has to come first, as front() on an empty view is undefined. "lib/x.so" passes
  // this function; "/lib/x.so" and "lib/../x.so" do not.
  if (target.empty() || target.front() == '/') return false;
  for (const auto& part : fs::path(target))
    if (part == "..") return false;
  return true;
}

// `a` must be the handle whose call failed, reader or writer, because libarchive keeps its message
// on the handle. It may hold none, hence the null test.
std::string archive_failure(archive* a, const char* what) {
  const char* text = libarchive().error_string(a);
  return fmt::format("{}: {}", what, text ? text : "unknown error");
}

// Unpacks into the current folder, with paths relative to it, so libarchive's own guards against
// absolute paths, ".." and writing through links apply to every entry.
VoidResult unpack_here(std::span<const std::uint8_t> bytes, const InstallRequest& request) {
  // Must precede the other libarchive() calls, the deleters' included, because libarchive()
  // dereferences the load result without checking it.
  if (auto loaded = lazy_library<ArchiveApi>(); !loaded) return fail(loaded.error());
  std::unique_ptr<archive, ReaderFree> reader(libarchive().read_new());
  std::unique_ptr<archive, WriterFree> writer(libarchive().write_disk_new());
  if (!reader || !writer) return fail("out of memory");
  libarchive().read_support_filter_gzip(reader.get());
  libarchive().read_support_format_tar(reader.get());
  // The SECURE flags stand behind the checks made below for each entry. NOABSOLUTEPATHS is also
  // the reason to work from the current folder: putting an absolute staging path in front of the
  // names would make libarchive refuse them.
  libarchive().write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  // The reader works on the caller's bytes in place, so the span must stay valid until the reader
  // is freed.
  if (libarchive().read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return fail(archive_failure(reader.get(), "the package is not a readable archive"));

  std::size_t entries = 0;
  // One round takes an entry through header, checks, rewritten mode and path, data and finish. A
  // failure returns at once and may leave partial files behind; install_package removes them with
  // the staging folder.
  while (true) {
    archive_entry* entry = nullptr;
    int r = libarchive().read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // libarchive's codes fall with severity: ARCHIVE_WARN lets the entry through, while
    // ARCHIVE_FAILED and ARCHIVE_FATAL lie below it and end the unpack.
    if (r < ARCHIVE_WARN) return fail(archive_failure(reader.get(), "the package is damaged"));
    // Runs before the name is looked at, so the hook is called for the root entry too.
    if (auto ok = step(request, InstallStep::UnpackEntry); !ok) return ok;

    const char* name = libarchive().entry_pathname(entry);
    auto rel = relative_entry_path(name ? name : "");
    if (!rel) return fail(rel.error());
    // The staging folder already exists with the mode install_package gave it; skipping the root
    // entry keeps the archive from changing that mode.
    if (!*rel) continue;
    auto type = libarchive().entry_filetype(entry);
    // Hard links are tested apart from the type, since a tar entry for one can report itself as a
    // regular file. It would also name a second path, which relative_entry_path has not seen.
    if (libarchive().entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
      return fail(fmt::format("the package holds an entry that is not a file, folder or link: {}", name));
    if (type == AE_IFLNK) {
      const char* target = libarchive().entry_symlink(entry);
      if (!target || !link_target_allowed(target))
        return fail(fmt::format("the package holds a link that may point outside its folder: {} -> {}", name,
                                target ? target : ""));
    }
    // No set-id or sticky bits, and nobody but the owner may change the program. A folder stays
    // open to its owner, who otherwise could neither run nor replace what it holds.
    libarchive().entry_set_perm(entry, (libarchive().entry_perm(entry) & 0755) | (type == AE_IFDIR ? 0700 : 0));
    // What gets written is the checked path, not the raw name. libarchive copies the string, so
    // `rel` may go away at the end of the round.
    libarchive().entry_set_pathname(entry, (*rel)->c_str());
    if (libarchive().write_header(writer.get(), entry) < ARCHIVE_WARN)
      return fail(archive_failure(writer.get(), "could not unpack the package"));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    // The offset is handed on with each block, so gaps in a sparse file stay in place. Folders and
    // links carry no data and leave the loop at once.
    while ((r = libarchive().read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      // Stricter than the header and finish calls: a mere warning ends the unpack here too, as it
      // concerns the file's contents.
      if (libarchive().write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
        return fail(archive_failure(writer.get(), "could not unpack the package"));
    }
    // The loop stops at the first result other than ARCHIVE_OK, and only ARCHIVE_EOF means the
    // entry was read to its end. A package cut off inside a file fails here.
    if (r != ARCHIVE_EOF) return fail(archive_failure(reader.get(), "the package is damaged"));
    if (libarchive().write_finish_entry(writer.get()) < ARCHIVE_WARN)
      return fail(archive_failure(writer.get(), "could not unpack the package"));
    ++entries;
  }
  // libarchive puts off some folder modes and times until the close, so errors can still appear
  // now. Leaving the close to the deleter would lose them.
  if (libarchive().write_close(writer.get()) != ARCHIVE_OK)
    return fail(archive_failure(writer.get(), "could not unpack the package"));
  // The root entry was skipped before the count, so an archive that holds only "./" is empty as
  // well.
  if (entries == 0) return fail("the package is empty");
  return {};
}

// The unpack runs on a thread of its own that has its own current folder (unshare(CLONE_FS)), so
// changing into the new folder moves no other thread of the program.
VoidResult unpack(std::span<const std::uint8_t> bytes, const fs::path& into, const InstallRequest& request) {
  // The worker writes this by reference and it is read only after join(), so it needs no lock.
  VoidResult result = fail("could not start unpacking");
  try {
    std::thread worker([&] {
      // The order matters: chdir runs only if unshare succeeded, otherwise it would move the
      // current folder of the whole process. The umask belongs to the same unshared state, so
      // setting it below also stays within this thread.
      if (::unshare(CLONE_FS) != 0 || ::chdir(into.c_str()) != 0) {
        result = fail(fmt::format("could not enter the new folder: {}", errno_text(errno)));
        return;
      }
      ::umask(022);
      result = unpack_here(bytes, request);
    });
    worker.join();
  } catch (const std::system_error& e) {
    // std::thread throws when the system cannot give it a thread; here that becomes an ordinary
    // failure of the install.
    return fail(fmt::format("could not start unpacking: {}", e.what()));
  }
  return result;
}

// Needs `identifier` and `version` as strings. A record with "version": 3 is unreadable, while a
// missing or non-string `target` or `arch` is just left unset, for the caller to judge.
Result<InstallRecord> parse_record(const std::string& text) {
  // With exceptions turned off, a syntax error yields a discarded value. It is not an object, so
  // each lookup below finds nothing.
  Json record = Json::parse(text, nullptr, false);
  auto text_at = [&](const char* key) -> std::optional<std::string> {
    if (!record.is_object() || !record.contains(key) || !record[key].is_string()) return std::nullopt;
    return record[key].get<std::string>();
  };
  auto identifier = text_at("identifier");
  auto version = text_at("version");
  if (!identifier || !version) return fail("an unreadable install record");
  return InstallRecord{*identifier, *version, text_at("target"), text_at("arch")};
}

// What identifies the processor an ELF program runs on.
struct ElfMachine {
  unsigned char word_size = 0;   // EI_CLASS
  unsigned char byte_order = 0;  // EI_DATA
  std::uint16_t machine = 0;     // e_machine
  bool operator==(const ElfMachine&) const = default;
};

std::optional<ElfMachine> elf_machine(std::string_view head) {
  // The machine number sits in bytes 18 and 19, so 20 bytes are the least that can be read here.
  if (head.size() < 20 || !head.starts_with("\x7f" "ELF")) return std::nullopt;
  ElfMachine m;
  m.word_size = static_cast<unsigned char>(head[4]);
  m.byte_order = static_cast<unsigned char>(head[5]);
  auto b0 = static_cast<unsigned char>(head[18]), b1 = static_cast<unsigned char>(head[19]);
  // The byte order field says how to join the two bytes: 0x3e 0x00 in order 1 and 0x00 0x3e in
  // order 2 both give 0x003e. With another order value the number has no meaning, so there is no
  // result.
  if (m.byte_order == 1) m.machine = static_cast<std::uint16_t>(b0 | (b1 << 8));
  else if (m.byte_order == 2) m.machine = static_cast<std::uint16_t>((b0 << 8) | b1);
  else return std::nullopt;
  return m;
}

// Reads once, up to 64 bytes, repeating only when a signal interrupted the call. An error or an
// empty file gives an empty string, which elf_machine turns down. The descriptor stays the
// caller's to close.
std::string head_of_fd(int fd) {
  char buffer[64];
  ssize_t n;
  do n = ::read(fd, buffer, sizeof buffer);
  while (n < 0 && errno == EINTR);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

VoidResult check_program_machine(const ConfinedDir& dir, const InstallRequest& request) {
  auto fd = dir.open_file(request.executable_name, O_RDONLY);
  if (!fd) return fail(fmt::format("the package holds no program file {}", request.executable_name));
  std::string head = head_of_fd(*fd);
  ::close(*fd);
  // No separate test for a failed open is needed: gcount() is then 0, the view is empty and
  // elf_machine returns nothing.
  std::ifstream in(request.reference_program, std::ios::binary);
  char own[64] = {0};
  in.read(own, sizeof own);
  auto expected = elf_machine(std::string_view(own, static_cast<std::size_t>(in.gcount())));
  auto found = elf_machine(head);
  // Tested before the package's file, so that an unreadable reference is not blamed on the package
  // and `*expected` below has a value.
  if (!expected) return fail("the running program's processor is unknown");
  if (!found || *found != *expected)
    return fail(fmt::format("the package's program file {} is not built for this processor", request.executable_name));
  return {};
}

// Compares the staging folder with the request, record first and program file last. It runs before
// the sync and the swap, so a refusal here leaves the installed program untouched.
VoidResult check_unpacked(const fs::path& dir, const InstallRequest& request) {
  auto record = read_install_record(dir);
  if (!record) return fail(fmt::format("the package is not a program folder ({})", record.error()));
  if (record->identifier != request.identifier)
    return fail(fmt::format("the package is for another application ({})", record->identifier));
  // The text must match exactly: a record saying 1.2 does not satisfy an offer of 1.2.0.
  if (record->version != request.version)
    return fail(fmt::format("the package holds version {}, not the offered {}", record->version, request.version));
  // parse_record lets these two be absent, which is fine for an installed folder but not for a
  // package.
  if (!record->target || !record->arch)
    return fail("the package's install record does not name its target and architecture");
  if (*record->target != request.target || *record->arch != request.arch)
    return fail(fmt::format("the package is for {}-{}, not {}-{}", *record->target, *record->arch, request.target,
                            request.arch));
  auto confined = ConfinedDir::open(dir);
  if (!confined) return fail(fmt::format("could not open the new folder: {}", errno_text(confined.error())));
  // The mode seen here is the one unpack_here set. Its mask keeps the owner's execute bit if the
  // archive had it and does not add it to a file that lacks it.
  auto st = confined->status(request.executable_name);
  if (!st || !S_ISREG(st->st_mode) || (st->st_mode & S_IXUSR) == 0)
    return fail(fmt::format("the package holds no program file {}", request.executable_name));
  return check_program_machine(*confined, request);
}

// Syncs one file, or one folder when `flags` holds O_DIRECTORY. O_NOFOLLOW makes a link at the end
// of the path an error rather than syncing its target.
VoidResult sync_path(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("could not write the update to disk: {}", errno_text(errno)));
  int rc = ::fsync(fd);
  // Saved because close() may overwrite errno before the message is built.
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(fmt::format("could not write the update to disk: {}", errno_text(err)));
  return {};
}

// Every file and folder of the new program on disk before it is swapped in, so a power loss
// right after the swap cannot leave a program folder with empty files.
VoidResult sync_tree(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    auto type = it->symlink_status(ec).type();
    // Leaves at once, since the increment would overwrite `ec` and the failure would go unreported
    // after the loop.
    if (ec) break;
    // Links match neither case and are not opened. Their names belong to the folder that holds
    // them, and that folder is synced.
    if (type == fs::file_type::regular) {
      if (auto ok = sync_path(it->path(), 0); !ok) return ok;
    } else if (type == fs::file_type::directory) {
      if (auto ok = sync_path(it->path(), O_DIRECTORY); !ok) return ok;
    }
  }
  if (ec) return fail(fmt::format("could not write the update to disk: {}", ec.message()));
  // The iterator yields what lies below `dir` but not `dir` itself, so its own list of names is
  // synced separately.
  return sync_path(dir, O_DIRECTORY);
}

// One atomic exchange where the file system offers it; else two renames, undone on failure. A
// kill between the two leaves no program folder to start from, and the old one under its known
// name, for the user to put back.
VoidResult swap_folders(const fs::path& fresh, const fs::path& program_dir, bool exchange, fs::path& old_dir) {
  if (exchange) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, program_dir.c_str(), RENAME_EXCHANGE) == 0) {
      // The names have traded contents: the path `fresh` now holds the old program, and that is
      // what the caller must remove.
      old_dir = fresh;
      return {};
    }
    // These three say that the kernel or the file system lacks the exchange, so the two renames
    // get their turn. Another error, such as EACCES, is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return fail(fmt::format("could not replace the program folder: {}", errno_text(errno)));
  }
  fs::path backup = previous_program_dir(program_dir);
  std::error_code ec;
  // rename() cannot replace a folder that still holds files. If this removal fails, the rename
  // below fails too and reports it, with nothing moved yet.
  fs::remove_all(backup, ec);
  if (::rename(program_dir.c_str(), backup.c_str()) != 0)
    return fail(fmt::format("could not replace the program folder: {}", errno_text(errno)));
  if (::rename(fresh.c_str(), program_dir.c_str()) != 0) {
    // Kept before the undo, whose own rename may change errno; the message is to name the failure
    // that caused it.
    int err = errno;
    ::rename(backup.c_str(), program_dir.c_str());
    return fail(fmt::format("could not replace the program folder: {}", errno_text(err)));
  }
  old_dir = backup;
  return {};
}

}  // namespace

// /opt/app gives /opt/.app.update-old. The shared prefix lets the start-up clean-up find it, and
// "old" cannot collide with a staging name, which ends in six characters.
fs::path previous_program_dir(const fs::path& program_dir) {
  return program_dir.parent_path() / (staging_prefix(program_dir) + "old");
}

Result<InstallRecord> read_install_record(const fs::path& dir) {
  auto confined = ConfinedDir::open(dir);
  if (!confined) return fail("no install record");
  auto text = confined->read_text(kInstallRecordName);
  if (!text) return fail("no install record");
  return parse_record(*text);
}

// A missing record, an unreadable one and one for another application all end in the same refusal.
Result<InstallRecord> installed_record(const fs::path& program_dir, const std::string& identifier) {
  auto record = read_install_record(program_dir);
  if (!record || record->identifier != identifier)
    return fail(fmt::format("{} is not an installed copy of this application, so it is left as it is",
                            program_dir.string()));
  return record;
}

// The folder lies in the program folder's parent because the later rename cannot cross file
// systems.
Result<fs::path> make_staging_dir(const fs::path& program_dir) {
  std::string pattern = (program_dir.parent_path() / (staging_prefix(program_dir) + "XXXXXX")).string();
  // mkdtemp replaces the X's in `pattern` itself, so the string holds the real name afterwards,
  // and it creates the folder with mode 0700.
  if (!::mkdtemp(pattern.data()))
    return fail(fmt::format("could not create a folder beside the program: {}", errno_text(errno)));
  return fs::path(pattern);
}

void clean_up_after_interrupted_install(const fs::path& program_dir, const fs::path& keep) {
  const fs::path parent = program_dir.parent_path();
  struct stat st;
  const std::string prefix = staging_prefix(program_dir);
  std::error_code ec;
  for (auto it = fs::directory_iterator(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    // `keep` is compared as a path, without resolving links, so it must be spelled as the iterator
    // spells it: the program folder's parent plus the name. A path from make_staging_dir for the
    // same `program_dir` is.
    if (!path.filename().string().starts_with(prefix) || (!keep.empty() && path == keep)) continue;
    // lstat does not follow links, so a link or plain file that happens to carry the prefix is
    // left alone.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Separate from `ec`, so that a folder that cannot be removed does not end the scan.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

VoidResult install_package(std::span<const std::uint8_t> archive_bytes, const InstallRequest& request) {
  const fs::path& program_dir = request.program_dir;
  auto failed = [](const std::string& why) { return fail(fmt::format("Could not install the update: {}", why)); };
  auto remove_download = [&] {
    std::error_code ec;
    if (!request.download_dir.empty()) fs::remove_all(request.download_dir, ec);
  };

  auto current = installed_record(program_dir, request.identifier);
  if (!current) {
    remove_download();
    return failed(current.error());
  }
  // An installed version that does not parse cannot be compared and does not block the install.
  if (parse_update_version(current->version) && !is_newer_version(request.version, current->version)) {
    remove_download();
    return failed(fmt::format("version {} is not newer than the installed {}", request.version, current->version));
  }
  // Must run before the new staging folder is made: that folder carries the same prefix, and only
  // the download folder is exempt.
  clean_up_after_interrupted_install(program_dir, request.download_dir);

  fs::path staging;
  // `staging` is captured by reference and empty until the folder exists, so an earlier failure
  // removes only the download.
  auto discard = [&] {
    std::error_code ec;
    if (!staging.empty()) fs::remove_all(staging, ec);
    remove_download();
  };
  auto give_up = [&](const std::string& why) {
    discard();
    return failed(why);
  };
  if (auto ok = step(request, InstallStep::CreateStaging); !ok) return give_up(ok.error());
  auto made = make_staging_dir(program_dir);
  if (!made) return give_up(made.error());
  // From here on a failure removes this folder. It becomes the program folder itself, so it is
  // opened from 0700 to 0755 for other users to reach the program.
  staging = *made;
  ::chmod(staging.c_str(), 0755);

  if (auto ok = unpack(archive_bytes, staging, request); !ok) return give_up(ok.error());
  if (auto ok = step(request, InstallStep::CheckUnpacked); !ok) return give_up(ok.error());
  if (auto ok = check_unpacked(staging, request); !ok) return give_up(ok.error());
  if (auto ok = step(request, InstallStep::Sync); !ok) return give_up(ok.error());
  if (auto ok = sync_tree(staging); !ok) return give_up(ok.error());
  if (auto ok = step(request, InstallStep::Swap); !ok) return give_up(ok.error());
  fs::path old_dir;
  // The last step that can fail the install. Afterwards the new program is in place, so a failed
  // sync of the parent folder is ignored rather than reported as a failed update.
  if (auto ok = swap_folders(staging, program_dir, request.exchange_rename, old_dir); !ok) return give_up(ok.error());
  (void)sync_path(program_dir.parent_path(), O_DIRECTORY);
  // The new program is in place; a leftover old folder costs only space until the next start.
  remove_download();
  // A failure from the hook only skips the removal; the install still reports success.
  if (step(request, InstallStep::RemoveOld)) {
    std::error_code ec;
    fs::remove_all(old_dir, ec);
  }
  return {};
}

}  // namespace app_lib::shell::plugins::updater
