/*
 * Cuts, counts and classifies UTF-8 text for the caret capture. Positions are in characters, and
 * next_char is the one decoder beneath the counting, splitting, UTF-16 conversion and
 * drawing-character test, so they agree on what one character is, even in malformed text. The
 * terminal checks work on two kinds of evidence: the application id against fixed lists, and the
 * look of the captured text itself.
 */
#include "surrounding_text/text_ops.h"

#include <array>
#include <vector>

namespace app_lib::surrounding_text {

namespace {

// The high bits of the lead byte give the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. A
// stray continuation byte such as 0x80 falls through to 1, so decoding still moves forward.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Decodes the scalar value at `i` and moves `i` past it (a broken byte counts as one character).
char32_t next_char(std::string_view text, std::size_t& i) {
  auto lead = static_cast<unsigned char>(text[i]);
  // A sequence cut off by the end of the text is shortened to the bytes left, which keeps the
  // reads below in bounds.
  std::size_t len = std::min(sequence_length(lead), text.size() - i);
  // The mask strips the length bits from the lead byte. For C3 A9 it is 0x1F, leaving 3; shifting
  // by six and adding 0x29 gives 0xE9, "é".
  char32_t c = len == 1 ? lead : lead & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return c;
}

// Byte position of the k-th character (the end when the text is shorter).
std::size_t byte_of_char(std::string_view text, std::size_t k) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < k && i < text.size(); ++n) next_char(text, i);
  return i;
}

// Changes ASCII letters alone and ignores the locale, so bytes of longer UTF-8 sequences pass
// unaltered.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Unicode's box-drawing and block elements, and the private use area, where terminal fonts often
// keep their icons.
bool is_drawing_char(char32_t c) { return (c >= 0x2500 && c <= 0x259F) || (c >= 0xE000 && c <= 0xF8FF); }

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) next_char(text, i);
  return n;
}

std::string head_chars(std::string_view text, std::size_t n) { return std::string(text.substr(0, byte_of_char(text, n))); }

// Characters vary in width, so the text is counted from the front first. For the last 2 of
// "naïve", the total is 5, three characters or 4 bytes are skipped, and "ve" remains.
std::string tail_chars(std::string_view text, std::size_t n) {
  std::size_t total = char_count(text);
  if (total <= n) return std::string(text);
  return std::string(text.substr(byte_of_char(text, total - n)));
}

// The two halves joined give the text back unchanged; a k past the end leaves the second half
// empty.
std::pair<std::string, std::string> split_at_char_offset(std::string_view text, std::size_t k) {
  std::size_t at = byte_of_char(text, k);
  return {std::string(text.substr(0, at)), std::string(text.substr(at))};
}

// Characters above 0xFFFF take two UTF-16 units. In "a😀b" the offset 3 is reached after 1 + 2
// units, so the result is 2 characters.
std::optional<std::size_t> utf16_offset_to_char_offset(std::string_view text, std::int64_t utf16_offset) {
  if (utf16_offset < 0) return std::nullopt;
  std::size_t count = 0;
  std::int64_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (units >= utf16_offset) return count;
    char32_t c = next_char(text, i);
    units += c > 0xFFFF ? 2 : 1;
    ++count;
  }
  // Accepts a caret at the very end: for "ab" the offset 2 gives 2, while 3 gives nothing.
  if (units == utf16_offset) return count;
  return std::nullopt;
}

std::string remove_nul_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\0') out.push_back(c);
  }
  return out;
}

// The listed ids must match in full, which keeps a name as short as "st" from matching every id
// that begins with it.
bool is_terminal_bundle_id(std::string_view id) {
  static constexpr std::array<std::string_view, 8> kAppleTerminals{
      "org.tabby", "co.zeit.hyper", "org.alacritty", "com.apple.Terminal", "net.kovidgoyal.kitty",
      "com.googlecode.iterm2", "com.mitchellh.ghostty", "com.github.wez.wezterm"};
  // Window classes and application ids of terminal emulators on Linux desktops.
  static constexpr std::array<std::string_view, 32> kLinuxTerminals{
      "xterm", "uxterm", "rxvt-unicode", "gnome-terminal", "gnome-terminal-server", "org.gnome.Terminal", "org.gnome.Console",
      "kgx", "konsole", "org.kde.konsole", "xfce4-terminal", "terminator", "tilix", "com.gexperts.Tilix",
      "kitty", "alacritty", "urxvt", "rxvt", "st", "st-256color", "lxterminal", "mate-terminal", "qterminal",
      "terminology", "foot", "sakura", "guake", "tilda", "yakuake", "wezterm", "org.wezfurlong.wezterm",
      "ghostty"};
  if (id.empty()) return false;
  for (auto t : kAppleTerminals) {
    if (iequals(id, t)) return true;
  }
  for (auto t : kLinuxTerminals) {
    if (iequals(id, t)) return true;
  }
  // Compared as a prefix, so an id with a suffix, such as "dev.warp.Warp-Stable", counts too.
  constexpr std::string_view warp = "dev.warp.warp";
  return id.size() >= warp.size() && iequals(id.substr(0, warp.size()), warp);
}

bool is_primary_selection_terminal(std::string_view id) {
  static constexpr std::array<std::string_view, 5> kXtermFamily{"xterm", "uxterm", "rxvt", "urxvt", "rxvt-unicode"};
  for (auto t : kXtermFamily) {
    if (iequals(id, t)) return true;
  }
  return false;
}

// These names also stand in the two lists above; a new rxvt variant has to be added to all three
// to be treated alike.
bool is_rxvt_terminal(std::string_view id) {
  static constexpr std::array<std::string_view, 3> kRxvtFamily{"rxvt", "urxvt", "rxvt-unicode"};
  for (auto t : kRxvtFamily) {
    if (iequals(id, t)) return true;
  }
  return false;
}

// Looks for either of two signs: a line padded with many trailing spaces, or at least two lines
// with many drawing characters.
bool context_side_looks_like_terminal_screen(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A newline at the very end adds no empty last line, and a carriage return before a newline is
  // removed so that it cannot hide trailing spaces.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }

  for (auto line : lines) {
    if (line.empty()) continue;
    std::size_t spaces = 0;
    while (spaces < line.size() && line[line.size() - 1 - spaces] == ' ') ++spaces;
    // After other text, 24 trailing spaces are enough; a line of nothing but spaces needs 32.
    if (spaces >= 24 && (spaces >= 32 || spaces < line.size())) return true;
  }

  int qualifying = 0;
  for (auto line : lines) {
    int run = 0, total = 0;
    for (std::size_t i = 0; i < line.size();) {
      if (is_drawing_char(next_char(line, i))) {
        ++run;
        ++total;
      } else {
        run = 0;
      }
      // Four drawing characters in a row or six in all qualify a line, which is then left at once
      // so it counts once. A single ruled line is therefore not enough.
      if (run >= 4 || total >= 6) {
        if (++qualifying >= 2) return true;
        break;
      }
    }
  }
  return false;
}

}  // namespace app_lib::surrounding_text
