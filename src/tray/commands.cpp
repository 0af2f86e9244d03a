/*
 * Adapts two commands to the tray functions: the status text is parsed and the menu texts are
 * packed into one value, a failure is passed on as the command's error, and success is answered
 * with JSON null.
 */
#include "tray/commands.h"
#include "tray/tray.h"

namespace app_lib::tray {

Result<Json> set_tray_status(AppHandle& app, const std::string& status) {
  auto parsed = parse_status(status);
  if (!parsed) return fail("unknown variant `" + status + "`, expected one of `idle`, `recording`, `transcribing`");
  if (auto done = update_status(app, *parsed); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

Result<Json> set_tray_menu_texts(const std::string& open_window, const std::string& quit, const std::string& idle_title,
                                 const std::string& recording_title, const std::string& transcribing_title) {
  if (auto done = set_texts({open_window, quit, {idle_title, recording_title, transcribing_title}}); !done)
    return std::unexpected(done.error());
  return Json(nullptr);
}

}  // namespace app_lib::tray
