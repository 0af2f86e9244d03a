#pragma once
#include <memory>

#include "platform/clipboard.h"

namespace app_lib::platform::linux {
// The CLIPBOARD selection through GTK; one per process, used on the GTK main thread.
std::shared_ptr<Clipboard> gtk_clipboard();
// The PRIMARY selection, which xterm and rxvt paste with Shift+Insert; the same rules.
std::shared_ptr<Clipboard> gtk_primary_selection();
}  // namespace app_lib::platform::linux
