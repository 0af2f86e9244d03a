#pragma once
#include "shell/app.h"

namespace app_lib::tray {

enum class ActivationPolicy { Regular = 0, Accessory = 1, Prohibited = 2 };

// Creates the menu-bar icon with its Open and Quit menu, applies the activation policy and the
// idle status.
VoidResult initialize(shell::AppHandle& app);
// Runs the change on the main thread and waits for it.
VoidResult set_activation_policy(shell::AppHandle& app, ActivationPolicy policy);

}  // namespace app_lib::tray
