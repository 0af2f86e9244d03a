// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

namespace app_lib::surrounding_text {

Result<Json> is_frontmost_app_chromium_browser() {
  return fail("is_frontmost_app_chromium_browser is not available in this build");
}

Result<Json> is_frontmost_app_chromium_based() {
  return fail("is_frontmost_app_chromium_based is not available in this build");
}

Result<Json> is_focused_on_input_field() {
  return fail("is_focused_on_input_field is not available in this build");
}

Result<Json> get_surrounding_text() {
  return fail("get_surrounding_text is not available in this build");
}

}  // namespace app_lib::surrounding_text
