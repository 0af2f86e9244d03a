/*
 * Turns the address a browser shows into a bare host name. The application id is first matched
 * against a fixed table, and only a match lets the caller's reader run; its answer is then cut
 * down to a host by plain text steps, without a full URL parser. Failures after the match are
 * logged and end in an empty string, while an unknown application gives the empty string silently.
 */
#include "browser_url/browser_url.h"

#include <array>

#include <fmt/format.h>

#include "base/logging.h"

namespace app_lib::browser_url {

namespace {

constexpr std::string_view kTarget = "app_lib::browser_url";

constexpr std::array<SupportedBrowser, 21> kBrowsers{{
    {"com.apple.Safari", "Safari"},
    {"com.google.Chrome", "Google Chrome"},
    {"com.brave.Browser", "Brave Browser"},
    {"com.microsoft.edgemac", "Microsoft Edge"},
    {"com.operasoftware.Opera", "Opera"},
    {"com.vivaldi.Vivaldi", "Vivaldi"},
    {"ru.yandex.desktop.yandex-browser", "Yandex"},
    {"company.thebrowser.Browser", "Arc"},
    {"com.kagi.kagimacOS", "Orion"},
    // Window classes of the browsers on Linux desktops.
    {"firefox", "Firefox"},
    {"Firefox", "Firefox"},
    {"firefox-esr", "Firefox"},
    {"Firefox-esr", "Firefox"},
    {"Google-chrome", "Google Chrome"},
    {"Chromium", "Chromium"},
    {"Chromium-browser", "Chromium"},
    {"Brave-browser", "Brave Browser"},
    {"Microsoft-edge", "Microsoft Edge"},
    {"Opera", "Opera"},
    {"Vivaldi-stable", "Vivaldi"},
    {"Yandex-browser", "Yandex"},
}};

// Unicode white space in UTF-8: ASCII space and controls, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000. Answers the byte length of the space at `i`, or 0.
std::size_t space_length(std::string_view s, std::size_t i) {
  // Positions past the end read as 0, which matches no byte tested below, so a sequence cut short
  // at the end counts as no space.
  auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) return 3;
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    std::size_t n = space_length(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Find the start of the last character and test it.
    std::size_t start = s.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(s[start]))) --start;
    std::size_t n = space_length(s, start);
    // The space must reach exactly to the end: for a space followed by a stray 80 byte, start
    // falls back to the space, 0 + 1 is not 2, and trimming stops.
    if (n == 0 || start + n != s.size()) break;
    s.remove_suffix(n);
  }
  return s;
}

bool contains_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (space_length(s, i) > 0) return true;
  }
  return false;
}

}  // namespace

// The match is case-sensitive, which is why the table lists both "firefox" and "Firefox". The
// returned views point at string literals and stay valid for the whole run.
std::optional<SupportedBrowser> supported_browser(std::string_view app_id) {
  for (const auto& browser : kBrowsers) {
    if (browser.app_id == app_id) return browser;
  }
  return std::nullopt;
}

std::optional<std::string> extract_domain(std::string_view url) {
  std::string_view s = trim(url);
  if (s.empty()) return std::nullopt;
  if (auto scheme = s.find("://"); scheme != std::string_view::npos) s.remove_prefix(scheme + 3);
  // The path goes before the user name is looked for, so the "@" in "example.com/@name" is not
  // taken for the end of one.
  if (auto cut = s.find_first_of("/?#"); cut != std::string_view::npos) s = s.substr(0, cut);
  s = trim(s);
  if (auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  if (auto colon = s.find(':'); colon != std::string_view::npos) s = s.substr(0, colon);
  s = trim(s);
  if (s.empty()) return std::nullopt;
  std::string host(s);
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The dot rule turns away "localhost", and also "about:blank", which the colon cut has reduced
  // to "about".
  if (contains_space(host) || host.find('.') == std::string::npos) return std::nullopt;
  return host;
}

std::string frontmost_website_domain(const std::string& app_id, const UrlReader& read_url) {
  auto browser = supported_browser(app_id);
  if (!browser) return "";
  // Reached only for a listed browser, so the reader is not called for other applications; it must
  // hold a callable, as an empty std::function throws here.
  auto url = read_url();
  if (!url) {
    logging::info(kTarget, "[surrounding_text] failed to read browser URL for bundle_id={}: {}", logging::quoted(app_id),
                  fmt::format("browser URL lookup failed for {}: {}", browser->display_name, url.error()));
    return "";
  }
  auto domain = extract_domain(*url);
  if (!domain) {
    // The page address itself stays out of the log; its length is enough to tell blank from odd.
    logging::info(kTarget, "[surrounding_text] browser URL lookup returned unparseable output for bundle_id={}: ({} bytes)",
                  logging::quoted(app_id), trim(*url).size());
    return "";
  }
  logging::info(kTarget, "[surrounding_text] browser URL lookup resolved bundle_id={}, domain={}", logging::quoted(app_id),
                logging::quoted(*domain));
  return *domain;
}

}  // namespace app_lib::browser_url
