#pragma once
// Desktop versions as the stand-in reads them: semantic versions "X.Y.Z" (an offer may write a
// leading "v"), and the Client-Info header "desktop/<target>-<arch>/<version>" that carries the
// running build's version. The API's update gate, the version policy and the update check all
// read versions here.
#include <compare>
#include <optional>
#include <string_view>

namespace devcloud {

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const Version&, const Version&) = default;
};

std::optional<Version> parse_version(std::string_view text);
// The version of a Client-Info value; none when the header is not of that form.
std::optional<Version> client_info_version(std::string_view client_info);
// Whether `version` is older than the version text `than`; false when `than` is not a version.
bool older(const Version& version, std::string_view than);
// The same for two texts; false when either is not a version.
bool older(std::string_view version, std::string_view than);

}  // namespace devcloud
