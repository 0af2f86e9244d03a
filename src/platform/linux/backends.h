#pragma once
#include <string>

#include "platform/backends.h"

namespace app_lib::platform::linux {

// The real backends of this desktop: PulseAudio, the GTK clipboard, XTest keys, XKB and IBus input
// sources, EWMH for the frontmost application, AT-SPI, X11 grabs and XInput 2, GTK window hints and
// an AppIndicator status icon. Call once GTK is initialised.
Backends backends(MainThreadRunner run_on_main, std::string identifier);

}  // namespace app_lib::platform::linux
