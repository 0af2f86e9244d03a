#pragma once
// The transcription note: shows a text that was not pasted (or a passive notice), copies it and
// hides it. Its Copy and dismiss buttons are served by the click interceptor.
#include <cstdint>
#include <optional>
#include <string>

#include "shell/app.h"

namespace app_lib::transcription_notification {

// One note as the page receives it; compact JSON with all four keys.
struct ShowPayload {
  std::string text;
  std::optional<std::string> title;
  bool copyable = true;
  std::optional<std::uint64_t> auto_hide_ms;
};
Json to_json(const ShowPayload& payload);
// The script that hands the note to the page; P and T are JSON, so any text stays a value.
std::string show_script(const ShowPayload& payload);

// Creates the hidden `transcription-notification` window the first time.
VoidResult ensure_window(shell::AppHandle& app);
VoidResult show_notification(shell::AppHandle& app, const ShowPayload& payload);
VoidResult hide_notification_window(shell::AppHandle& app);
VoidResult copy_text(shell::AppHandle& app, const std::string& text);

}  // namespace app_lib::transcription_notification
