#pragma once
// Small text helpers shared by the parsers: ASCII white space only, never the locale's.
#include <string_view>
#include <vector>

namespace app_lib::text {

constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// The trimmed, non-empty parts between separators: "Ctrl + Shift+ +K" gives "Ctrl", "Shift", "K".
inline std::vector<std::string_view> split_trimmed(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(separator, start);
    const std::size_t end = at == std::string_view::npos ? s.size() : at;
    if (auto part = trim(s.substr(start, end - start)); !part.empty()) parts.push_back(part);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace app_lib::text
