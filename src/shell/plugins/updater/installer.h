#pragma once
// Installing an update package: a gzip-compressed tar of the program's folder, its contents at
// the archive's root. It is unpacked into a staging folder beside the program's folder, checked,
// synced to disk and swapped in with one atomic rename, so a failure at any step leaves the old
// program whole.
//
// Both folders carry the install record `vumo-voice-install.json` ({"identifier", "version",
// "target", "arch"}): a folder without it (a build tree, /usr/bin) is never replaced. The package's
// record must name the version that was offered, a version newer than the installed folder's, and
// the running program's target and architecture, and its program file must be built for this
// processor, so a validly signed package can neither pass as a newer one nor leave a program that
// cannot start.
//
// Links in a package may only point down into the folder: a target that is absolute or holds a
// ".." step is refused, even one that would stay inside, since links unpacked later could make it
// lead elsewhere. Modes lose set-id, sticky and group and other write bits.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app_lib::shell::plugins::updater {

inline constexpr const char* kInstallRecordName = "vumo-voice-install.json";

struct InstallRecord {
  std::string identifier;
  std::string version;
  // Records written by older versions name neither.
  std::optional<std::string> target;
  std::optional<std::string> arch;
};

// The record of a program folder, read without following links.
Result<InstallRecord> read_install_record(const std::filesystem::path& dir);

// The record of a program folder that is an installed copy of the application `identifier`, or
// why the folder is not to be replaced.
Result<InstallRecord> installed_record(const std::filesystem::path& program_dir, const std::string& identifier);

// A new private folder beside the program's folder, for a download or an unpack:
// ".<folder name>.update-XXXXXX".
Result<std::filesystem::path> make_staging_dir(const std::filesystem::path& program_dir);

// What an interrupted update left beside the program's folder: every staging folder but `keep`,
// the old folder of a two-rename swap among them, is removed. Runs at start-up and before each
// install, both from the program in that folder, so the folder is there; failures only leave the
// leftovers in place.
void clean_up_after_interrupted_install(const std::filesystem::path& program_dir,
                                        const std::filesystem::path& keep = {});

enum class InstallStep { CreateStaging, UnpackEntry, CheckUnpacked, Sync, Swap, RemoveOld };

struct InstallRequest {
  std::filesystem::path program_dir;  // the folder that holds the running program
  std::string executable_name;        // the program file the new folder must hold
  std::string identifier;             // the application identifier both records must name
  std::string version;                // the offered version the package's record must name
  std::string target;                 // the running program's target ("linux") and architecture
  std::string arch;
  // A program file of the running program's processor (the running program itself): the new
  // program file must be an ELF file of the same machine.
  std::filesystem::path reference_program;
  // The folder from make_staging_dir that holds the downloaded package, if any: the clean-up
  // before the install leaves it alone, and it is removed when the install ends, whichever way.
  std::filesystem::path download_dir;
  // False: swap with two renames, as on file systems without the exchange rename.
  bool exchange_rename = true;
  // Called before each step (before every archive entry for UnpackEntry); a failure it returns
  // ends the install as a real failure of that step would. Tests inject failures here.
  std::function<VoidResult(InstallStep)> before_step;
};

VoidResult install_package(std::span<const std::uint8_t> archive, const InstallRequest& request);

// The name of the old folder during a two-rename swap, beside the program's folder.
std::filesystem::path previous_program_dir(const std::filesystem::path& program_dir);

}  // namespace app_lib::shell::plugins::updater
