#include "platform/permissions.h"

namespace app_lib::platform {

bool Permissions::accessibility_trusted() {
  if (!paste_keys_ || !accessibility_ || !paste_keys_->can_send_keys() || !accessibility_switch_on()) return false;
  bool answers = false;
  accessibility_->run_serial([&] { answers = accessibility_->available(); });
  return answers;
}

}  // namespace app_lib::platform
