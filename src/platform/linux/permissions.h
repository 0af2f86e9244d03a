#pragma once
#include <memory>

#include "platform/accessibility.h"
#include "platform/paste.h"
#include "platform/permissions.h"

namespace app_lib::platform::linux {

// Linux has no consent dialogs: what counts is whether the services answer and the desktop's
// accessibility switch is on.
std::shared_ptr<Permissions> make_permissions(std::shared_ptr<PasteKeys> paste_keys,
                                              std::shared_ptr<Accessibility> accessibility);

}  // namespace app_lib::platform::linux
