#pragma once
// The one translation between the hotkey tables' key codes and X keysyms: keysyms to grab a
// hotkey's key, and the code of a keysym read from a key event.
#include <optional>

#include <X11/X.h>

#include "platform/keyboard.h"

namespace app_lib::platform::linux {

std::optional<KeySym> keysym_for_key_code(keyboard::KeyCode code);
std::optional<keyboard::KeyCode> key_code_for_keysym(KeySym keysym);

}  // namespace app_lib::platform::linux
