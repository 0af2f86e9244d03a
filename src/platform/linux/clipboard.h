#pragma once
#include <memory>

#include "platform/clipboard.h"

namespace app_lib::platform::linux {
// The CLIPBOARD and the PRIMARY selection through GTK; one of each per process, used on the GTK
// main thread. Their offers are numbered apart, so one offer never stands for both.
std::shared_ptr<Clipboard> gtk_clipboard();
std::shared_ptr<Clipboard> gtk_primary_selection();
}  // namespace app_lib::platform::linux
