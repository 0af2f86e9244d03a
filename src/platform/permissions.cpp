#include "platform/permissions.h"

namespace app_lib::platform {

bool Permissions::accessibility_trusted() {
  if (!paste_keys_ || !accessibility_ || !paste_keys_->can_send_keys() || !accessibility_switch_on()) return false;
  // The accessibility thread may be in a focus search or its first connection; the main thread
  // asks here, and must not wait for it.
  return accessibility_->bus_answers();
}

}  // namespace app_lib::platform
