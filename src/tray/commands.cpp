#include "tray/commands.h"
#include "tray/tray.h"

namespace app_lib::tray {

Result<Json> set_tray_status(AppHandle& app, const std::string& status) {
  auto parsed = parse_status(status);
  if (!parsed) return fail("unknown variant `" + status + "`, expected one of `idle`, `recording`, `transcribing`");
  if (auto done = update_status(app, *parsed); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

Result<Json> set_tray_menu_texts(const std::string& open_window, const std::string& quit) {
  if (auto done = set_menu_texts({open_window, quit}); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

}  // namespace app_lib::tray
