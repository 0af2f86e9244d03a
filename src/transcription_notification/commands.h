#pragma once
// The transcription note's commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::transcription_notification {

using shell::AppHandle;

// A rectangle the notification page reports for its Copy or dismiss button (page coordinates).
struct HitRegion {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

Result<Json> set_transcription_notification_click_regions(const HitRegion& copy, const HitRegion& dismiss);
Result<Json> copy_transcription_notification_text(AppHandle& app, const std::string& text);
Result<Json> dismiss_transcription_notification(AppHandle& app);
Result<Json> hide_transcription_notification(AppHandle& app);
Result<Json> show_transcription_notification(AppHandle& app, const std::string& text,
                                             const std::optional<std::string>& title,
                                             std::optional<bool> copyable, std::optional<std::uint64_t> auto_hide_ms);

}  // namespace app_lib::transcription_notification
