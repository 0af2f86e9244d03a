#pragma once
#include <memory>

#include "platform/global_shortcut.h"
#include "platform/own_key_events.h"

namespace app_lib::platform::linux {

// Global shortcuts as passive key grabs on the root window of its own X connection, served by a
// thread of its own. The key events noted in `own` (when given) are the program's own: they never
// end a hotkey's hold. Fails when no X display can be opened.
Result<std::shared_ptr<GlobalShortcutService>> make_global_shortcut_service(std::shared_ptr<OwnKeyEvents> own);

}  // namespace app_lib::platform::linux
