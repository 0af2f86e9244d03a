#include "platform/window_hints.h"

#include <mutex>

namespace app_lib::platform {

DisplayHintPlan overlay_display_hint_plan(std::optional<shell::Size> fixed_size) {
  DisplayHintPlan plan;
  plan.fixed_size = fixed_size;
  return plan;
}

WindowHints& window_hints(shell::AppHandle& app) {
  static std::mutex install;
  std::lock_guard lock(install);
  if (auto* hints = app.try_state<WindowHints>()) return *hints;
  app.manage<WindowHints>(make_linux_window_hints());
  return *app.try_state<WindowHints>();
}

}  // namespace app_lib::platform
