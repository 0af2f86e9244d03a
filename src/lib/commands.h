#pragma once
// The bodies of the program's 45 commands, by owning module. The command table (command_table.cpp)
// decodes each request's arguments and calls these; each module defines its own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib {

namespace audio { class AudioState; }
namespace hotkey { class HotkeyState; }

using shell::AppHandle;

// A rectangle the notification page reports for its Copy or dismiss button (page coordinates).
struct HitRegion {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

namespace lib {
Result<Json> open_external_url(const std::string& url);
Result<Json> set_auto_start_enabled(AppHandle& app, bool enabled);
Result<Json> get_auto_start_enabled(AppHandle& app);
Result<Json> get_desktop_runtime_info();
}  // namespace lib

namespace transcription_notification {
Result<Json> set_transcription_notification_click_regions(const HitRegion& copy, const HitRegion& dismiss);
Result<Json> copy_transcription_notification_text(AppHandle& app, const std::string& text);
Result<Json> dismiss_transcription_notification(AppHandle& app);
Result<Json> hide_transcription_notification(AppHandle& app);
Result<Json> show_transcription_notification(AppHandle& app, const std::string& text,
                                             const std::optional<std::string>& title,
                                             std::optional<bool> copyable, std::optional<std::uint64_t> auto_hide_ms);
}  // namespace transcription_notification

namespace clipboard {
Result<Json> copy_to_clipboard(const std::string& text);
Result<Json> get_paste_diagnostics(AppHandle& app);
Result<Json> paste_at_cursor(AppHandle& app, const std::string& text);
}  // namespace clipboard

namespace surrounding_text {
Result<Json> is_frontmost_app_chromium_browser();
Result<Json> is_frontmost_app_chromium_based();
Result<Json> is_focused_on_input_field();
Result<Json> get_surrounding_text();
}  // namespace surrounding_text

namespace escape_cancel {
Result<Json> disable_escape_cancel(AppHandle& app);
Result<Json> enable_escape_cancel(AppHandle& app);
}  // namespace escape_cancel

namespace tray {
// status is one of "idle", "recording", "transcribing" (checked by the table).
Result<Json> set_tray_status(AppHandle& app, const std::string& status);
}  // namespace tray

namespace escape_cancel_notification {
Result<Json> hide_escape_cancel_notification(AppHandle& app);
}  // namespace escape_cancel_notification

namespace recording_overlay {
Result<Json> set_recording_overlay_mode(AppHandle& app, const std::string& mode);
Result<Json> set_recording_overlay_visible(AppHandle& app, bool visible, const std::optional<std::string>& mode);
}  // namespace recording_overlay

namespace permission_restart_notification {
Result<Json> hide_permission_restart_notification(AppHandle& app);
// permission is "microphone" or "accessibility" (checked by the table).
Result<Json> show_permission_restart_notification(AppHandle& app, const std::string& permission);
}  // namespace permission_restart_notification

namespace permissions {
Result<Json> request_permission(const std::string& permission);
Result<Json> open_permission_settings(const std::string& permission);
Result<Json> get_permission_statuses();
}  // namespace permissions

namespace hotkey {
Result<Json> set_action_trigger(AppHandle& app, HotkeyState& state, const std::string& action_id,
                                const std::string& recording_trigger, const std::string& shortcut);
Result<Json> set_recording_trigger(AppHandle& app, HotkeyState& state, const std::string& recording_trigger,
                                   const std::string& shortcut);
Result<Json> ensure_hotkey_modifier_listener(AppHandle& app, HotkeyState& state);
}  // namespace hotkey

namespace audio {
Result<Json> delete_dictation_audio(AppHandle& app, const std::string& entry_id);
Result<Json> read_dictation_audio(AppHandle& app, const std::string& entry_id);
Result<Json> get_dictation_audio_path(AppHandle& app, const std::string& entry_id);
Result<Json> write_dictation_audio(AppHandle& app, const std::string& entry_id, const std::vector<std::uint8_t>& bytes);
Result<Json> persist_dictation_audio(AppHandle& app, const std::string& entry_id, const std::string& source_file_path);
Result<Json> delete_recording_file(const std::string& file_path);
Result<Json> read_recording_file(const std::string& file_path);
Result<Json> cancel_recording(AudioState& state);
Result<Json> stop_recording(AudioState& state);
Result<Json> is_recording_active(AudioState& state);
Result<Json> list_input_devices();
Result<Json> start_recording(AppHandle& app, AudioState& state, std::optional<bool> stream_pcm,
                             const std::optional<std::string>& device_name);
}  // namespace audio

namespace voice_relay_diagnostics {
// Checks the record's fields; the error is the reader's message for the refusal text.
Result<Json> decode_voice_relay_diagnostic_event(const Json& value);
Result<Json> log_voice_relay_diagnostics(const Json& event);
}  // namespace voice_relay_diagnostics

namespace lid_state {
Result<Json> get_lid_mic_state();
Result<Json> log_recording_diagnostics(float duration_secs, std::optional<float> peak_db, bool is_silent,
                                       const std::string& reason);
}  // namespace lid_state

}  // namespace app_lib
