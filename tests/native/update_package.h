/*
 * Turns a list of entries into package bytes in memory, so the updater tests can build good and
 * bad packages without files on disk. `new_program` gives the list for a package that installs,
 * with its record and program from the two helpers; a test then changes, adds or drops entries and
 * passes the list to `tar_gz`, which packs it in the order given. Entries are packed without being
 * checked, so paths and links that an installer must refuse can be packed as well.
 */
#pragma once
// Update packages for tests: a gzip-compressed tar made with libarchive, the install records and
// the program file an installer accepts.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::test {

// The tests fill this by position, so the order of the fields matters. `content` is packed for a
// File only, and `target` is read for the two link kinds only.
struct Entry {
  std::string path;
  std::string content;
  int mode = 0644;
  enum Kind { File, Dir, Link, HardLink } kind = File;
  std::string target;  // for links
};

inline std::vector<std::uint8_t> tar_gz(const std::vector<Entry>& entries) {
  // A fixed 1 MiB that does not grow, so the compressed package has to fit. libarchive counts the
  // bytes written in `used`, and the resize at the end cuts the buffer to them.
  std::vector<std::uint8_t> out(1 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case Entry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size goes into the tar header, so it must be set before the header is written, and
        // the data that follows must match it.
        archive_entry_set_size(entry, e.content.size());
        break;
      case Entry::Dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case Entry::Link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.target.c_str());
        break;
      case Entry::HardLink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.target.c_str());
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == Entry::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the tar and what gzip still holds back, so `used` is final only
  // after this.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

inline std::string install_record(const std::string& version, const std::string& identifier = "com.vumo.voice",
                                  const std::string& target = "linux", const std::string& arch = "x86_64") {
  // The values are joined in without JSON escaping, so they must not hold quotes or backslashes.
  // An empty target or architecture leaves its key out altogether.
  std::string text = "{\"identifier\": \"" + identifier + "\", \"version\": \"" + version + "\"";
  if (!target.empty()) text += ", \"target\": \"" + target + "\"";
  if (!arch.empty()) text += ", \"arch\": \"" + arch + "\"";
  return text + "}";
}

// The start of an ELF program: this test program's own header, or the same with another machine
// or word size.
inline std::string elf_program(std::optional<std::uint16_t> machine = std::nullopt,
                               std::optional<char> word_size = std::nullopt) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (machine) {
    head[18] = static_cast<char>(*machine & 0xff);
    head[19] = static_cast<char>(*machine >> 8);
  }
  if (word_size) head[4] = *word_size;
  return head + "rest of the program";
}

// Tests reach into this list by index (1 the record, 2 the program, 3 and 4 the lib folder and its
// file), so further entries belong at the end.
inline std::vector<Entry> new_program(const std::string& version = "1.3.4") {
  return {{"./", "", 0755, Entry::Dir},
          {"./vumo-voice-install.json", install_record(version)},
          {"./vumo_voice", elf_program() + "\necho new\n", 0755},
          {"./lib/", "", 0755, Entry::Dir},
          {"./lib/data.txt", "new data"},
          {"./current", "", 0777, Entry::Link, "vumo_voice"}};
}

}  // namespace app_lib::test
