/*
 * Checks UTF-8 one sequence at a time and builds both a repairing copy and a strict decoder on
 * that one check, so the two agree on what is malformed.
 */
#include "base/utf8.h"

namespace app_lib::text {
namespace {

// Length of the valid UTF-8 sequence at `i`, or the length of its longest valid prefix as a
// negative number (at least 1 byte is consumed by the caller either way).
int utf8_sequence(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  int len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
  else if (b0 == 0xE0) len = 3, lo = 0xA0;
  else if (b0 == 0xED) len = 3, hi = 0x9F;
  else if (b0 >= 0xE1 && b0 <= 0xEF) len = 3;
  else if (b0 == 0xF0) len = 4, lo = 0x90;
  else if (b0 == 0xF4) len = 4, hi = 0x8F;
  else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
  else return -1;
  for (int k = 1; k < len; ++k) {
    if (i + k >= s.size()) return -k;
    unsigned char b = byte(i + k);
    // Only the second byte has narrowed bounds: E0 80 fails at k = 1 because lo is A0, and the -1
    // leaves 80 to be judged on its own.
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return -k;
  }
  return len;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    int n = utf8_sequence(bytes, i);
    if (n > 0) {
      out.append(bytes, i, static_cast<std::size_t>(n));
      i += static_cast<std::size_t>(n);
    } else {
      out += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

// The position must be below the text's size, since the first byte is read unchecked; on failure
// it does not move.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
  const int length = utf8_sequence(text, pos);
  if (length <= 0) return std::nullopt;
  // Indexed by sequence length. E2 82 AC keeps 2 from E2, then 2 * 64 + 2 = 130, then 130 * 64 +
  // 44 = 8364, which is U+20AC.
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = static_cast<unsigned char>(text[pos]) & kLeadBits[length];
  for (int k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  pos += static_cast<std::size_t>(length);
  return value;
}

}  // namespace app_lib::text
