#pragma once
#include <memory>

#include "platform/global_shortcut.h"

namespace app_lib::platform::linux {

// Global shortcuts as passive key grabs on the root window of its own X connection, served by a
// thread of its own. Fails when no X display can be opened.
Result<std::shared_ptr<GlobalShortcutService>> make_global_shortcut_service();

}  // namespace app_lib::platform::linux
