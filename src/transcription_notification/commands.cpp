// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

namespace app_lib::transcription_notification {

Result<Json> set_transcription_notification_click_regions(const HitRegion& /*copy*/, const HitRegion& /*dismiss*/) {
  return fail("set_transcription_notification_click_regions is not available in this build");
}

Result<Json> copy_transcription_notification_text(AppHandle& /*app*/, const std::string& /*text*/) {
  return fail("copy_transcription_notification_text is not available in this build");
}

Result<Json> dismiss_transcription_notification(AppHandle& /*app*/) {
  return fail("dismiss_transcription_notification is not available in this build");
}

Result<Json> hide_transcription_notification(AppHandle& /*app*/) {
  return fail("hide_transcription_notification is not available in this build");
}

Result<Json> show_transcription_notification(AppHandle& /*app*/, const std::string& /*text*/, const std::optional<std::string>& /*title*/, std::optional<bool> /*copyable*/, std::optional<std::uint64_t> /*auto_hide_ms*/) {
  return fail("show_transcription_notification is not available in this build");
}

}  // namespace app_lib::transcription_notification
