/*
 * Hands out the GTK 3 and X11 implementation of the window hints.
 */
#pragma once
#include <memory>

#include "platform/window_hints.h"

namespace app_lib::platform::linux {

std::shared_ptr<WindowHints> make_window_hints();

}  // namespace app_lib::platform::linux
