#pragma once
#include <memory>

#include "platform/key_monitor.h"
#include "platform/own_key_events.h"

namespace app_lib::platform::linux {

// Every key press and release of the X session, read as XInput 2 raw events from the root window
// of its own connection (they arrive whatever window has the focus), on a thread of its own. The
// connection opens with the first listener. The key events noted in `own` (when given) are the
// program's own and are not delivered.
std::shared_ptr<KeyMonitor> make_key_monitor(std::shared_ptr<OwnKeyEvents> own);

}  // namespace app_lib::platform::linux
