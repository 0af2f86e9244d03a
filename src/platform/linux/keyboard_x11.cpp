/*
 * Translates between the hotkey tables' key codes and X keysyms by scanning one fixed table of
 * pairs, read left to right for one direction and right to left for the other. Both lookups share
 * the rows, so a key added there is known to both at once. Neither needs a display connection or
 * keeps any state.
 */
#include "platform/linux/keyboard_x11.h"

#include <utility>

#include <X11/keysym.h>

namespace app_lib::platform::linux {
namespace {

namespace kb = keyboard;

// Keysyms as the unshifted level of a keyboard reports them (letters in lower case).
constexpr std::pair<kb::KeyCode, KeySym> kTable[] = {
    {kb::kA, XK_a}, {kb::kB, XK_b}, {kb::kC, XK_c}, {kb::kD, XK_d}, {kb::kE, XK_e}, {kb::kF, XK_f},
    {kb::kG, XK_g}, {kb::kH, XK_h}, {kb::kI, XK_i}, {kb::kJ, XK_j}, {kb::kK, XK_k}, {kb::kL, XK_l},
    {kb::kM, XK_m}, {kb::kN, XK_n}, {kb::kO, XK_o}, {kb::kP, XK_p}, {kb::kQ, XK_q}, {kb::kR, XK_r},
    {kb::kS, XK_s}, {kb::kT, XK_t}, {kb::kU, XK_u}, {kb::kV, XK_v}, {kb::kW, XK_w}, {kb::kX, XK_x},
    {kb::kY, XK_y}, {kb::kZ, XK_z},
    {kb::k0, XK_0}, {kb::k1, XK_1}, {kb::k2, XK_2}, {kb::k3, XK_3}, {kb::k4, XK_4},
    {kb::k5, XK_5}, {kb::k6, XK_6}, {kb::k7, XK_7}, {kb::k8, XK_8}, {kb::k9, XK_9},
    {kb::kF1, XK_F1}, {kb::kF2, XK_F2}, {kb::kF3, XK_F3}, {kb::kF4, XK_F4}, {kb::kF5, XK_F5},
    {kb::kF6, XK_F6}, {kb::kF7, XK_F7}, {kb::kF8, XK_F8}, {kb::kF9, XK_F9}, {kb::kF10, XK_F10},
    {kb::kF11, XK_F11}, {kb::kF12, XK_F12},
    {kb::kSpace, XK_space}, {kb::kUpArrow, XK_Up}, {kb::kDownArrow, XK_Down}, {kb::kLeftArrow, XK_Left},
    {kb::kRightArrow, XK_Right}, {kb::kReturn, XK_Return}, {kb::kEscape, XK_Escape}, {kb::kTab, XK_Tab},
    {kb::kDelete, XK_BackSpace}, {kb::kGrave, XK_grave}, {kb::kBackslash, XK_backslash},
    {kb::kLeftBracket, XK_bracketleft}, {kb::kRightBracket, XK_bracketright}, {kb::kComma, XK_comma},
    {kb::kEqual, XK_equal}, {kb::kMinus, XK_minus}, {kb::kPeriod, XK_period}, {kb::kQuote, XK_apostrophe},
    {kb::kSemicolon, XK_semicolon}, {kb::kSlash, XK_slash},
    // The modifier keys of each side.
    {kb::kLeftCommand, XK_Super_L}, {kb::kRightCommand, XK_Super_R},
    {kb::kLeftControl, XK_Control_L}, {kb::kRightControl, XK_Control_R},
    {kb::kLeftOption, XK_Alt_L}, {kb::kRightOption, XK_Alt_R},
    {kb::kLeftShift, XK_Shift_L}, {kb::kRightShift, XK_Shift_R},
    {kb::kCapsLock, XK_Caps_Lock},
};

}  // namespace

// Gives the unshifted keysym: `kA` becomes `XK_a`, and `kDelete` becomes `XK_BackSpace`, not
// `XK_Delete`.
std::optional<KeySym> keysym_for_key_code(kb::KeyCode code) {
  for (const auto& [key, sym] : kTable)
    if (key == code) return sym;
  return std::nullopt;
}

// Expects the keysym of the unshifted level: `XK_a` is found, `XK_A` is not. The two directions
// are not exact inverses: `XK_ISO_Level3_Shift` gives `kRightOption`, which translates back to
// `XK_Alt_R`.
std::optional<kb::KeyCode> key_code_for_keysym(KeySym keysym) {
  // Many layouts put AltGr on the right Alt key; it is still the right Option key here.
  if (keysym == XK_ISO_Level3_Shift) return kb::kRightOption;
  for (const auto& [key, sym] : kTable)
    if (sym == keysym) return key;
  // An unlisted key is no error: the key monitor then gives it `kUnnamedKeyBase` plus its X key
  // code.
  return std::nullopt;
}

}  // namespace app_lib::platform::linux
