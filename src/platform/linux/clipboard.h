#pragma once
#include <memory>

#include "platform/clipboard.h"

namespace app_lib::platform::linux {
// The CLIPBOARD selection through GTK; one per process, used on the GTK main thread.
std::shared_ptr<Clipboard> gtk_clipboard();
}  // namespace app_lib::platform::linux
