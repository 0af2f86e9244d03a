#pragma once
// Key identities shared by the hotkey code: the virtual key codes the trigger tables name (one
// 16-bit number per physical key, independent of the keyboard layout) and the family flags of the
// modifier keys. The platform backends translate their own key numbers into these.
#include <cstdint>
#include <optional>

namespace app_lib::platform::keyboard {

using KeyCode = std::uint16_t;

// Letters.
inline constexpr KeyCode kA = 0, kS = 1, kD = 2, kF = 3, kH = 4, kG = 5, kZ = 6, kX = 7, kC = 8, kV = 9,
                         kB = 11, kQ = 12, kW = 13, kE = 14, kR = 15, kY = 16, kT = 17, kO = 31, kU = 32,
                         kI = 34, kP = 35, kL = 37, kJ = 38, kK = 40, kN = 45, kM = 46;
// Digits.
inline constexpr KeyCode k1 = 18, k2 = 19, k3 = 20, k4 = 21, k5 = 23, k6 = 22, k7 = 26, k8 = 28, k9 = 25,
                         k0 = 29;
// Function keys.
inline constexpr KeyCode kF1 = 122, kF2 = 120, kF3 = 99, kF4 = 118, kF5 = 96, kF6 = 97, kF7 = 98, kF8 = 100,
                         kF9 = 101, kF10 = 109, kF11 = 103, kF12 = 111;
// Named keys and punctuation.
inline constexpr KeyCode kSpace = 49, kUpArrow = 126, kDownArrow = 125, kLeftArrow = 123, kRightArrow = 124,
                         kReturn = 36, kEscape = 53, kTab = 48, kDelete = 51, kGrave = 50, kBackslash = 42,
                         kLeftBracket = 33, kRightBracket = 30, kComma = 43, kEqual = 24, kMinus = 27,
                         kPeriod = 47, kQuote = 39, kSemicolon = 41, kSlash = 44;
// Modifier keys.
inline constexpr KeyCode kLeftCommand = 55, kRightCommand = 54, kLeftControl = 59, kRightControl = 62,
                         kLeftOption = 58, kRightOption = 61, kLeftShift = 56, kRightShift = 60,
                         kFunction = 63, kCapsLock = 57;

// Keys a backend sees but the tables do not name get a code at or above this, so they never equal
// a trigger's key but still count as "some other key".
inline constexpr KeyCode kUnnamedKeyBase = 0x8000;

// Family flags of the modifier keys, as a modifier-state word.
inline constexpr std::uint32_t kShiftFlag = 0x20000;
inline constexpr std::uint32_t kControlFlag = 0x40000;
inline constexpr std::uint32_t kOptionFlag = 0x80000;
inline constexpr std::uint32_t kCommandFlag = 0x100000;
inline constexpr std::uint32_t kFunctionFlag = 0x800000;

// The family flag of one of the nine modifier keys; nothing for any other key (Caps Lock included).
constexpr std::optional<std::uint32_t> modifier_family_flag(KeyCode key) {
  switch (key) {
    case kLeftCommand:
    case kRightCommand: return kCommandFlag;
    case kLeftControl:
    case kRightControl: return kControlFlag;
    case kLeftOption:
    case kRightOption: return kOptionFlag;
    case kLeftShift:
    case kRightShift: return kShiftFlag;
    case kFunction: return kFunctionFlag;
    default: return std::nullopt;
  }
}

// Keys whose press and release change the modifier state rather than type (the nine, and Caps Lock).
constexpr bool is_modifier_key(KeyCode key) { return modifier_family_flag(key).has_value() || key == kCapsLock; }

}  // namespace app_lib::platform::keyboard

namespace app_lib::platform::keyboard {

// The key of a letter A-Z (upper case), a digit 0-9, or an F key 1-12; nothing outside those.
std::optional<KeyCode> letter_key_code(char upper);
std::optional<KeyCode> digit_key_code(int digit);
std::optional<KeyCode> function_key_code(int number);

}  // namespace app_lib::platform::keyboard
