#pragma once
#include <memory>

#include "platform/frontmost.h"

namespace app_lib::platform::linux {
// The active window from EWMH, with its own display connection.
std::shared_ptr<Frontmost> make_frontmost();
}  // namespace app_lib::platform::linux
