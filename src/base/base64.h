#pragma once
// Base64 through libsodium, for the program and its tools alike (header only, so a tool needs
// libsodium and nothing else of the program).
#include <sodium.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app_lib::base64 {

enum class Alphabet {
  Standard,       // "+/" with "=" padding
  UrlUnpadded,    // "-_" without padding
};

inline int sodium_variant(Alphabet alphabet) {
  return alphabet == Alphabet::Standard ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_URLSAFE_NO_PADDING;
}

inline std::string encode(std::span<const unsigned char> bytes, Alphabet alphabet = Alphabet::Standard) {
  const int variant = sodium_variant(alphabet);
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

inline std::string encode(std::string_view bytes, Alphabet alphabet = Alphabet::Standard) {
  return encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), alphabet);
}

// The bytes of a whole text (surrounding white space aside); none when any of it is not Base64.
inline std::optional<std::string> decode(std::string_view text, Alphabet alphabet = Alphabet::Standard) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  text = first == std::string_view::npos ? std::string_view() : text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_variant(alphabet)) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

}  // namespace app_lib::base64
