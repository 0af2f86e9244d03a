#pragma once
#include <memory>

#include "platform/key_monitor.h"

namespace app_lib::platform::linux {

// Every key press and release of the X session, read as XInput 2 raw events from the root window
// of its own connection (they arrive whatever window has the focus), on a thread of its own. The
// connection opens with the first listener.
std::shared_ptr<KeyMonitor> make_key_monitor();

}  // namespace app_lib::platform::linux
