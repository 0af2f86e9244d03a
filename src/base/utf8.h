#pragma once
// UTF-8 read by one rule of what is valid (no overlong forms, no surrogates, nothing past U+10FFFF).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::text {

// The one lossy UTF-8 conversion: valid sequences are kept, each maximal invalid part (the longest
// prefix of a sequence that could still have become valid, else one byte) becomes one U+FFFD.
// So E2 82 41 gives U+FFFD then "A", as the web's decoders answer.
std::string utf8_lossy(std::string_view bytes);

// Decodes one UTF-8 sequence at `pos`, advancing it; nothing for a malformed, overlong or
// surrogate sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

// A C0 or C1 control character, DEL included.
constexpr bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace app_lib::text
