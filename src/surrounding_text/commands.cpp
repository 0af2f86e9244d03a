/*
 * Wraps the focus and text queries, run on the system's platform, as JSON results for the page.
 * Only the surrounding text can come back as an error; the other answers are plain booleans.
 */
#include "surrounding_text/commands.h"
#include "surrounding_text/focus.h"
#include "surrounding_text/surrounding_text.h"

namespace app_lib::surrounding_text {

Result<Json> is_frontmost_app_chromium_browser() {
  return Json(frontmost_app_is_chromium_browser(system_focus_platform()));
}

Result<Json> is_frontmost_app_chromium_based() { return Json(frontmost_app_is_chromium_based(system_focus_platform())); }

// The argument selects the overload from focus.h that does the work, not this function again.
Result<Json> is_focused_on_input_field() { return Json(is_focused_on_input_field(system_focus_platform())); }

Result<Json> get_surrounding_text() {
  auto text = get_surrounding_text(system_focus_platform());
  if (!text) return fail(text.error());
  return surrounding_text_json(*text);
}

}  // namespace app_lib::surrounding_text
