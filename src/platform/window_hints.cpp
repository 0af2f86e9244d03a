#include "platform/window_hints.h"

namespace app_lib::platform {

DisplayHintPlan overlay_display_hint_plan(std::optional<Size> fixed_size) {
  DisplayHintPlan plan;
  plan.fixed_size = fixed_size;
  return plan;
}

}  // namespace app_lib::platform
