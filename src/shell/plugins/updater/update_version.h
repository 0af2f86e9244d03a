#pragma once
// Version numbers of update offers: "MAJOR.MINOR.PATCH" with an optional pre-release
// ("-rc.1") and build ("+abc") part, one leading "v" allowed, ordered by semantic-version
// precedence (the build part is ignored).
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::shell::plugins::updater {

struct UpdateVersion {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // empty for a release
};

std::optional<UpdateVersion> parse_update_version(std::string_view text);

std::strong_ordering compare_versions(const UpdateVersion& a, const UpdateVersion& b);

// False when either text is not a version.
bool is_newer_version(std::string_view offered, std::string_view running);

// Whether an offer is an update: newer than the running version and, when the program folder's
// install record names a version (one installed but not yet running), newer than that too, so a
// signed older package cannot be replayed over a newer one on disk.
bool is_update(std::string_view offered, std::string_view running, std::optional<std::string_view> installed);

}  // namespace app_lib::shell::plugins::updater
