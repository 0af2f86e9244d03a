/*
 * Adapts the command table's calls to the notification's window and interceptor functions, turning
 * a success without a value into JSON null and passing errors on.
 */
#include "transcription_notification/commands.h"
#include "transcription_notification/interceptor.h"
#include "transcription_notification/window.h"

namespace app_lib::transcription_notification {

namespace {
Result<Json> null_or(VoidResult done) {
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}
}  // namespace

Result<Json> set_transcription_notification_click_regions(const HitRegion& copy, const HitRegion& dismiss) {
  // Reports success even when no note is armed; the regions are then dropped.
  set_click_regions(copy, dismiss);
  return Json(nullptr);
}

Result<Json> copy_transcription_notification_text(AppHandle& app, const std::string& text) {
  return null_or(copy_text(app, text));
}

// Does the same as hide_transcription_notification below; the two command names share one path.
Result<Json> dismiss_transcription_notification(AppHandle& app) { return null_or(hide_notification_window(app)); }

Result<Json> hide_transcription_notification(AppHandle& app) { return null_or(hide_notification_window(app)); }

Result<Json> show_transcription_notification(AppHandle& app, const std::string& text,
                                             const std::optional<std::string>& title, std::optional<bool> copyable,
                                             std::optional<std::uint64_t> auto_hide_ms) {
  // A caller that leaves copyable out gets a note with working buttons, since it defaults to true.
  return null_or(show_notification(app, ShowPayload{text, title, copyable.value_or(true), auto_hide_ms}));
}

}  // namespace app_lib::transcription_notification
