#pragma once
#include <cstdint>
#include <memory>

#include "platform/global_shortcut.h"
#include "platform/own_key_events.h"

namespace app_lib::platform::linux {

// Global shortcuts as passive key grabs on the root window of its own X connection, served by a
// thread of its own. The key events noted in `own` (when given) are the program's own: they never
// end a hotkey's hold. Fails when no X display can be opened.
Result<std::shared_ptr<GlobalShortcutService>> make_global_shortcut_service(std::shared_ptr<OwnKeyEvents> own);

// How many key events a service made here has been handed by the server so far: a test's way to
// know that a key it cannot see elsewhere (a repeat the service keeps) has come.
std::uint64_t key_events_read(const GlobalShortcutService& service);

}  // namespace app_lib::platform::linux
