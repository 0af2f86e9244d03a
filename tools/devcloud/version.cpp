/*
 * Turns version texts into three numbers and compares them in the order major, minor, patch; text
 * that cannot be read yields no version, and a comparison with it is false.
 */
#include "version.h"

#include <charconv>
#include <regex>
#include <string>

namespace devcloud {
namespace {

std::optional<unsigned> number(std::string_view digits) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A part too large for unsigned makes the whole version unreadable instead of wrapping round to
  // a small number.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  static const std::regex pattern(R"(^v?(\d+)\.(\d+)\.(\d+)$)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, pattern)) return std::nullopt;
  auto major = number({m[1].first, m[1].second}), minor = number({m[2].first, m[2].second}),
       patch = number({m[3].first, m[3].second});
  if (!major || !minor || !patch) return std::nullopt;
  return Version{*major, *minor, *patch};
}

std::optional<Version> client_info_version(std::string_view client_info) {
  static const std::regex pattern(R"(^desktop/[a-z0-9_]+-[a-z0-9_]+/(\d+\.\d+\.\d+)$)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(client_info.begin(), client_info.end(), m, pattern)) return std::nullopt;
  // The pattern admits no leading "v" here, although parse_version would accept one.
  return parse_version({m[1].first, m[1].second});
}

bool older(const Version& version, std::string_view than) {
  auto other = parse_version(than);
  // The comparison is numeric, so 1.9.0 is older than 1.10.0, which a text comparison would
  // reverse.
  return other && version < *other;
}

bool older(std::string_view version, std::string_view than) {
  auto parsed = parse_version(version);
  return parsed && older(*parsed, than);
}

}  // namespace devcloud
