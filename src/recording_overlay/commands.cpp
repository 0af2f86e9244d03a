// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

namespace app_lib::recording_overlay {

Result<Json> set_recording_overlay_mode(AppHandle& /*app*/, const std::string& /*mode*/) {
  return fail("set_recording_overlay_mode is not available in this build");
}

Result<Json> set_recording_overlay_visible(AppHandle& /*app*/, bool /*visible*/, const std::optional<std::string>& /*mode*/) {
  return fail("set_recording_overlay_visible is not available in this build");
}

}  // namespace app_lib::recording_overlay
