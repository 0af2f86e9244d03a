/*
 * Looks up key codes for letters, digits and F keys in tables, because the codes do not follow
 * alphabetical or numerical order.
 */
#include "platform/keyboard.h"

#include <array>

namespace app_lib::platform::keyboard {

std::optional<KeyCode> letter_key_code(char upper) {
  static constexpr std::array<KeyCode, 26> codes = {kA, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM,
                                                    kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ};
  if (upper < 'A' || upper > 'Z') return std::nullopt;
  // 'C' - 'A' is 2, which picks kC, code 8.
  return codes[static_cast<std::size_t>(upper - 'A')];
}

std::optional<KeyCode> digit_key_code(int digit) {
  static constexpr std::array<KeyCode, 10> codes = {k0, k1, k2, k3, k4, k5, k6, k7, k8, k9};
  // Checked before the cast, which would turn a negative digit into a huge index.
  if (digit < 0 || digit > 9) return std::nullopt;
  return codes[static_cast<std::size_t>(digit)];
}

std::optional<KeyCode> function_key_code(int number) {
  static constexpr std::array<KeyCode, 12> codes = {kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12};
  if (number < 1 || number > 12) return std::nullopt;
  // Numbers start at 1, so 5 reads index 4: kF5, code 96.
  return codes[static_cast<std::size_t>(number - 1)];
}

}  // namespace app_lib::platform::keyboard
