#include "tray/tray.h"

namespace app_lib::tray {
VoidResult initialize(shell::AppHandle&) { return {}; }
VoidResult set_activation_policy(shell::AppHandle&, ActivationPolicy) { return {}; }
}  // namespace app_lib::tray
