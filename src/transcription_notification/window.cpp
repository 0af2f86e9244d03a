/*
 * Presents one note in an overlay window and takes it away again. Showing makes sure the window
 * exists, places it, arms the click interceptor with the placed frame, hands the payload to the
 * page, and then makes the window visible and raises it. Hiding disarms the interceptor before it
 * touches the window, and copying ends in hiding.
 */
#include "transcription_notification/window.h"

#include "base/logging.h"
#include "aux_window/aux_window.h"
#include "transcription_notification/interceptor.h"

namespace app_lib::transcription_notification {

using aux_window::kTranscriptionNotification;

namespace {
constexpr const char* kTarget = "app_lib::transcription_notification";

template <class J>
std::string dump(const J& value) {
  // The replace handler turns invalid UTF-8 into U+FFFD where the default one would throw; an
  // indent of -1 keeps the result on one line.
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

// The record with its keys in their documented order.
nlohmann::ordered_json ordered(const ShowPayload& p) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["text"] = p.text;
  out["title"] = p.title ? nlohmann::ordered_json(*p.title) : nlohmann::ordered_json(nullptr);
  out["copyable"] = p.copyable;
  out["autoHideMs"] = p.auto_hide_ms ? nlohmann::ordered_json(*p.auto_hide_ms) : nlohmann::ordered_json(nullptr);
  return out;
}
}  // namespace

// Going through the dumped text means the event's value has its invalid UTF-8 already replaced.
Json to_json(const ShowPayload& p) { return Json::parse(dump(ordered(p))); }

std::string show_script(const ShowPayload& payload) {
  std::string p;
  try {
    p = dump(ordered(payload));
  } catch (const std::exception&) {
    p = "{}";
  }
  return aux_window::page_event_script(
      {{"__VUMO_TRANSCRIPTION_NOTIFICATION", p}, {"__VUMO_TRANSCRIPTION_TEXT", aux_window::script_value(Json(payload.text))}},
      "vumo-transcription-notification-show", p);
}

VoidResult ensure_window(shell::AppHandle& app) {
  return aux_window::ensure_note_window(app, kTranscriptionNotification);
}

VoidResult show_notification(shell::AppHandle& app, const ShowPayload& payload) {
  // An empty note would be an empty pill with buttons that copy nothing: it is not shown.
  if (payload.text.empty()) {
    logging::info(kTarget, "Transcription notification with an empty text not shown");
    return {};
  }
  if (auto ensured = ensure_window(app); !ensured) return ensured;
  auto window = app.get_window(kTranscriptionNotification.label);
  if (!window) return fail(kTranscriptionNotification.unavailable_text);
  auto placed = aux_window::place_window(app, *window, kTranscriptionNotification);
  if (!placed) return std::unexpected(placed.error());

  // The interceptor needs the frame from the placement above, so it cannot be armed earlier. If
  // arming fails, the note is still shown.
  if (auto armed = configure_notification_click_interceptor(app, placed->frame, payload.text, payload.copyable);
      !armed) {
    logging::warn(kTarget, "Notification click interceptor unavailable: {}", armed.error());
  }
  app.emit("transcription-notification-show", to_json(payload));
  (void)window->eval(show_script(payload));
  if (auto hinted = aux_window::apply_overlay_window_display_hints(app, kTranscriptionNotification.label);
      !hinted) {
    return hinted;
  }
  if (auto shown = window->show(); !shown) return shown;
  // Not managed by the window manager, so kept above by being raised.
  return aux_window::order_overlay_window_front(app, kTranscriptionNotification.label);
}

VoidResult hide_notification_window(shell::AppHandle& app) {
  // Done before the early returns below, so the interceptor is disarmed even when the window is
  // missing or already hidden.
  disable_notification_click_interceptor();
  auto window = app.get_window(kTranscriptionNotification.label);
  if (!window) return {};
  auto visible = window->is_visible();
  if (!visible || !*visible) return {};
  return window->hide();
}

VoidResult copy_text(shell::AppHandle& app, const std::string& text) {
  // A failed clipboard write returns here and leaves the note on screen with its text.
  if (auto written = write_clipboard(app, text); !written) return written;
  return hide_notification_window(app);
}

}  // namespace app_lib::transcription_notification
