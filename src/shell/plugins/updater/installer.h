#pragma once
// Installing an update package: a gzip-compressed tar of the program's folder, its contents at
// the archive's root. It is unpacked into a new folder beside the program's folder, checked, and
// swapped in with one atomic rename, so a failure at any step leaves the old program whole.
//
// Both folders carry the install record `vumo-voice-install.json` ({"identifier", "version"}): a
// folder without it (a build tree, /usr/bin) is never replaced, and the package's record must name
// the version that was offered, so a validly signed older package cannot pass as a newer one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "base/result.h"

namespace app_lib::shell::plugins::updater {

inline constexpr const char* kInstallRecordName = "vumo-voice-install.json";

enum class InstallStep { CreateStaging, UnpackEntry, CheckUnpacked, Swap, RemoveOld };

struct InstallRequest {
  std::filesystem::path program_dir;  // the folder that holds the running program
  std::string executable_name;        // the program file the new folder must hold
  std::string identifier;             // the application identifier both records must name
  std::string version;                // the offered version the package's record must name
  // Called before each step (before every archive entry for UnpackEntry); a failure it returns
  // ends the install as a real failure of that step would. Tests inject failures here.
  std::function<VoidResult(InstallStep)> before_step;
};

VoidResult install_package(std::span<const std::uint8_t> archive, const InstallRequest& request);

}  // namespace app_lib::shell::plugins::updater
