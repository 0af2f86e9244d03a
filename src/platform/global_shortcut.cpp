#include "platform/global_shortcut.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"

namespace app_lib::platform {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<std::uint8_t> modifier_for(std::string_view token) {
  const std::string t = lower(token);
  if (t == "shift") return kHotkeyShift;
  if (t == "ctrl" || t == "control" || t == "cmdorctrl" || t == "commandorcontrol") return kHotkeyControl;
  if (t == "alt" || t == "option") return kHotkeyAlt;
  if (t == "cmd" || t == "command" || t == "super" || t == "meta") return kHotkeySuper;
  return std::nullopt;
}

std::optional<keyboard::KeyCode> key_for(std::string_view token) {
  if (token.size() == 1) {
    const char c = token.front();
    if (std::isalpha(static_cast<unsigned char>(c)))
      return keyboard::letter_key_code(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (std::isdigit(static_cast<unsigned char>(c))) return keyboard::digit_key_code(c - '0');
    return keyboard::named_key_code(token);
  }
  if ((token.front() == 'F' || token.front() == 'f') &&
      std::all_of(token.begin() + 1, token.end(), [](unsigned char c) { return std::isdigit(c); })) {
    int number = 0;
    for (char c : token.substr(1)) {
      number = number * 10 + (c - '0');
      if (number > 12) return std::nullopt;
    }
    return keyboard::function_key_code(number);
  }
  return keyboard::named_key_code(token);
}

}  // namespace

Result<Hotkey> parse_accelerator(std::string_view text) {
  const auto parts = app_lib::text::split_trimmed(text, '+');
  if (parts.empty()) return fail("Invalid accelerator: it names no key");
  Hotkey hotkey;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto modifier = modifier_for(parts[i]);
    if (!modifier) return fail(fmt::format("Invalid accelerator: unknown modifier {}", parts[i]));
    hotkey.modifiers |= *modifier;
  }
  auto key = key_for(parts.back());
  if (!key) return fail(fmt::format("Invalid accelerator: unknown key {}", parts.back()));
  hotkey.key = *key;
  return hotkey;
}

std::string format_hotkey(const Hotkey& hotkey) {
  std::string out;
  if (hotkey.modifiers & kHotkeySuper) out += "Super+";
  if (hotkey.modifiers & kHotkeyControl) out += "Ctrl+";
  if (hotkey.modifiers & kHotkeyAlt) out += "Alt+";
  if (hotkey.modifiers & kHotkeyShift) out += "Shift+";
  using namespace keyboard;
  for (char c = 'A'; c <= 'Z'; ++c)
    if (letter_key_code(c) == hotkey.key) return out + c;
  for (int d = 0; d <= 9; ++d)
    if (digit_key_code(d) == hotkey.key) return out + static_cast<char>('0' + d);
  for (int f = 1; f <= 12; ++f)
    if (function_key_code(f) == hotkey.key) return out + "F" + std::to_string(f);
  static constexpr std::string_view words[] = {"Space", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
                                               "Enter", "Escape", "Tab", "Backspace", "Backquote", "Backslash",
                                               "BracketLeft", "BracketRight", "Comma", "Equal", "Minus",
                                               "Period", "Quote", "Semicolon", "Slash"};
  for (auto word : words)
    if (named_key_code(word) == hotkey.key) return out + std::string(word);
  return out + fmt::format("Key{}", hotkey.key);
}

VoidResult GlobalShortcutService::register_accelerator(std::string_view text) {
  auto hotkey = parse_accelerator(text);
  if (!hotkey) return fail(hotkey.error());
  return register_hotkey(*hotkey);
}

VoidResult GlobalShortcutService::unregister_accelerator(std::string_view text) {
  auto hotkey = parse_accelerator(text);
  if (!hotkey) return fail(hotkey.error());
  return unregister_hotkey(*hotkey);
}

}  // namespace app_lib::platform
