#pragma once
// Text operations of the caret capture, counting Unicode scalar values in UTF-8 text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace app_lib::surrounding_text {

inline constexpr std::size_t kContextChars = 500;

std::string head_chars(std::string_view text, std::size_t n);
std::string tail_chars(std::string_view text, std::size_t n);
std::pair<std::string, std::string> split_at_char_offset(std::string_view text, std::size_t k);
std::size_t char_count(std::string_view text);
std::optional<std::size_t> utf16_offset_to_char_offset(std::string_view text, std::int64_t utf16_offset);
std::string remove_nul_chars(std::string_view text);

// Terminal emulators, by application id or window class (ASCII case ignored).
bool is_terminal_bundle_id(std::string_view id);
// The terminals among them that paste with Shift+Insert, from the primary selection (xterm, rxvt).
bool is_primary_selection_terminal(std::string_view id);
// rxvt and rxvt-unicode among those.
bool is_rxvt_terminal(std::string_view id);
// A cut side that looks like a terminal or full-screen text program's screen.
bool context_side_looks_like_terminal_screen(std::string_view text);

}  // namespace app_lib::surrounding_text
