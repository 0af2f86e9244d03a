#pragma once
// The notification's Copy and dismiss buttons, served natively: the window ignores the pointer
// except over the buttons its page reported, and a press and release on the same button there
// copies the note's text and hides it, or hides it. The hit-testing and its state are plain code,
// apart from the window and the clipboard.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transcription_notification/commands.h"
#include "platform/click_intercept.h"
#include "shell/app.h"

namespace app_lib::transcription_notification {

enum class NoteButton { Copy, Dismiss };

struct NotificationInteractionState {
  shell::Rect frame;  // the window in logical desktop points
  std::string text;
  bool copyable = false;
  std::optional<HitRegion> copy;
  std::optional<HitRegion> dismiss;
};

// The button under a window point. Only reported buttons count (nothing before the page reports),
// a point outside the window is on no button, and a point on both counts as dismiss.
std::optional<NoteButton> hit_test(const NotificationInteractionState& state, shell::Point local);

// Where the window takes the pointer: the reported buttons, clipped to the window; nowhere when
// nothing is armed, the note is not copyable or no buttons were reported.
std::vector<shell::Rect> input_region(const std::optional<NotificationInteractionState>& state);

struct PointerOutcome {
  bool swallow = false;
  std::optional<NoteButton> action;
  std::string text;  // the note's text, for Copy
};

class InterceptorCore {
 public:
  void arm(shell::Rect frame, std::string text, bool copyable);
  // Dropped when nothing is armed.
  void set_regions(const HitRegion& copy, const HitRegion& dismiss);
  void disarm();
  bool enabled() const;
  std::optional<NotificationInteractionState> state() const;
  std::vector<shell::Rect> input_region() const;
  // A press and its release are one click: only a release on the button that was pressed acts.
  PointerOutcome on_pointer(platform::PointerEdge edge, shell::Point local);

 private:
  mutable std::mutex mutex_;
  std::optional<NotificationInteractionState> state_;
  std::optional<NoteButton> pressed_;
};

// Writes the text to the clipboard; the desktop clipboard unless replaced (tests).
using ClipboardWriter = std::function<VoidResult(shell::AppHandle&, const std::string&)>;
void set_clipboard_writer(ClipboardWriter writer);
VoidResult write_clipboard(shell::AppHandle& app, const std::string& text);

// The process-wide interceptor of the notification window.
VoidResult configure_notification_click_interceptor(shell::AppHandle& app, shell::Rect frame, std::string text,
                                                    bool copyable);
void set_click_regions(const HitRegion& copy, const HitRegion& dismiss);
void disable_notification_click_interceptor();
// Gives the window the input region the interceptor wants now.
void refresh_notification_input_region();
InterceptorCore& interceptor_core();

}  // namespace app_lib::transcription_notification
