#pragma once
#include <memory>

#include "platform/own_key_events.h"
#include "platform/paste.h"

namespace app_lib::platform::linux {
// Paste keys typed through XTest on a connection of its own; each key event is noted in `own`
// (when given) before it goes out.
std::shared_ptr<PasteKeys> make_paste_keys(std::shared_ptr<OwnKeyEvents> own);
}  // namespace app_lib::platform::linux
