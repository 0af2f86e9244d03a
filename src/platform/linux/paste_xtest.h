#pragma once
#include <memory>

#include "platform/paste.h"

namespace app_lib::platform::linux {
// Paste keys typed through XTest on a connection of its own.
std::shared_ptr<PasteKeys> make_paste_keys();
}  // namespace app_lib::platform::linux
