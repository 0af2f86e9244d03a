#include "platform/keyboard.h"

#include <array>
#include <utility>

namespace app_lib::platform::keyboard {

std::optional<KeyCode> letter_key_code(char upper) {
  static constexpr std::array<KeyCode, 26> codes = {kA, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM,
                                                    kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ};
  if (upper < 'A' || upper > 'Z') return std::nullopt;
  return codes[static_cast<std::size_t>(upper - 'A')];
}

std::optional<KeyCode> digit_key_code(int digit) {
  static constexpr std::array<KeyCode, 10> codes = {k0, k1, k2, k3, k4, k5, k6, k7, k8, k9};
  if (digit < 0 || digit > 9) return std::nullopt;
  return codes[static_cast<std::size_t>(digit)];
}

std::optional<KeyCode> function_key_code(int number) {
  static constexpr std::array<KeyCode, 12> codes = {kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12};
  if (number < 1 || number > 12) return std::nullopt;
  return codes[static_cast<std::size_t>(number - 1)];
}

std::optional<KeyCode> named_key_code(std::string_view token) {
  static constexpr std::pair<std::string_view, KeyCode> names[] = {
      {"Space", kSpace},          {"ArrowUp", kUpArrow},         {"Up Arrow", kUpArrow},
      {"ArrowDown", kDownArrow},  {"Down Arrow", kDownArrow},    {"ArrowLeft", kLeftArrow},
      {"Left Arrow", kLeftArrow}, {"ArrowRight", kRightArrow},   {"Right Arrow", kRightArrow},
      {"Enter", kReturn},         {"Escape", kEscape},           {"Tab", kTab},
      {"Backspace", kDelete},     {"`", kGrave},                 {"Backquote", kGrave},
      {"\\", kBackslash},         {"Backslash", kBackslash},     {"[", kLeftBracket},
      {"BracketLeft", kLeftBracket}, {"]", kRightBracket},       {"BracketRight", kRightBracket},
      {",", kComma},              {"Comma", kComma},             {"=", kEqual},
      {"Equal", kEqual},          {"-", kMinus},                 {"Minus", kMinus},
      {".", kPeriod},             {"Period", kPeriod},           {"'", kQuote},
      {"Quote", kQuote},          {";", kSemicolon},             {"Semicolon", kSemicolon},
      {"/", kSlash},              {"Slash", kSlash},
  };
  for (const auto& [name, code] : names)
    if (name == token) return code;
  return std::nullopt;
}

}  // namespace app_lib::platform::keyboard
