/*
 * Parses version texts into numbers and pre-release identifiers and ranks them, which decides
 * whether an offer counts as an update. Parsing is strict and gives nothing for a malformed text;
 * the comparison relies on that strictness, so its arguments should come from the parser. The two
 * yes-or-no functions at the end parse their own texts and can be given any input.
 */
#include "shell/plugins/updater/update_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace app_lib::shell::plugins::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Rejects leading zeros ("01") and, through the error code of from_chars, values too large for 64
// bits. A lone "0" is accepted.
std::optional<unsigned long long> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept, so "1..3" gives "1", "" and "3" and the caller's checks can refuse it.
// The pieces are views into the text passed in and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<UpdateVersion> parse_update_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The build part goes first because it may contain a dash: in 1.2.3+a-b the dash does not start
  // a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!identifier_chars(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  // Just the first dash separates; later ones belong to identifiers, so 1.0.0-rc-1.2 has the
  // identifiers "rc-1" and "2". The flag lets a bare trailing dash, as in "1.0.0-", be refused
  // instead of passing for a release.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_pre = true;
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  UpdateVersion v;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (has_pre) {
    for (auto part : split(pre, '.')) {
      if (!identifier_chars(part) || (all_digits(part) && !number(part))) return std::nullopt;
      v.prerelease.emplace_back(part);
    }
  }
  return v;
}

std::strong_ordering compare_versions(const UpdateVersion& a, const UpdateVersion& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.prerelease.empty() && b.prerelease.empty()) return std::strong_ordering::equal;
  if (a.prerelease.empty()) return std::strong_ordering::greater;
  if (b.prerelease.empty()) return std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    const auto &x = a.prerelease[i], &y = b.prerelease[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Compared as numbers, rc.2 ranks below rc.10, which a text comparison would reverse. The
      // dereference is sound for parsed versions, as the parser refuses digit identifiers that
      // number() cannot read.
      if (auto c = *number(x) <=> *number(y); c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers rank lower
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // With all shared identifiers equal, the longer list ranks higher: 1.0.0-rc is below 1.0.0-rc.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

bool is_newer_version(std::string_view offered, std::string_view running) {
  auto a = parse_update_version(offered);
  auto b = parse_update_version(running);
  return a && b && compare_versions(*a, *b) == std::strong_ordering::greater;
}

bool is_update(std::string_view offered, std::string_view running, std::optional<std::string_view> installed) {
  if (!is_newer_version(offered, running)) return false;
  // With 1.3.3 running and 1.3.5 installed, an offer of 1.3.4 is refused. An installed text that
  // is not a version is ignored, leaving the running version to decide.
  return !installed || !parse_update_version(*installed) || is_newer_version(offered, *installed);
}

}  // namespace app_lib::shell::plugins::updater
