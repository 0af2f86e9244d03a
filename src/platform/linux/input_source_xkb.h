#pragma once
#include <X11/Xlib.h>

#include <memory>
#include <optional>

#include "platform/input_source.h"

namespace app_lib::platform::linux {
// IBus engines while an IBus daemon with a global engine runs, else the keyboard layouts as XKB
// groups, named after the layouts in _XKB_RULES_NAMES.
std::shared_ptr<InputSources> make_input_sources();
// The locked XKB group of the core keyboard.
std::optional<int> current_xkb_group(Display* display);
}  // namespace app_lib::platform::linux
