/*
 * Turns presses and releases on the notification into copy and dismiss actions, and tells the
 * window where to take the pointer. Configuring attaches the handler and arms the core with no
 * buttons; set_click_regions then supplies them and opens those areas. Each completed click passes
 * through InterceptorCore::on_pointer, which decides, and on_notification_pointer, which acts. The
 * core and the armed window record have separate mutexes, and neither is held while the clipboard
 * or window is called.
 */
#include "transcription_notification/interceptor.h"

#include <algorithm>

#include "aux_window/aux_window.h"
#include "platform/backends.h"
#include "shell/main_thread.h"

namespace app_lib::transcription_notification {

namespace {

// Edges are inclusive, so neighbouring buttons share their common border; hit_test's order then
// decides.
bool inside(const HitRegion& r, shell::Point p) {
  return r.x <= p.x && p.x <= r.x + r.width && r.y <= p.y && p.y <= r.y + r.height;
}

// A region from -10 with width 30 becomes 0 to 20. The negated comparisons reject empty rectangles
// and also NaN, for which every comparison is false.
std::optional<shell::Rect> clipped(const HitRegion& r, const shell::Rect& frame) {
  double x0 = std::max(r.x, 0.0), y0 = std::max(r.y, 0.0);
  double x1 = std::min(r.x + r.width, frame.width), y1 = std::min(r.y + r.height, frame.height);
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return shell::Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::optional<NoteButton> hit_test(const NotificationInteractionState& state, shell::Point p) {
  // Needs both regions even to hit one button, the same condition input_region uses, so the
  // clickable area and the hit test open together.
  if (!state.copyable || !state.copy || !state.dismiss) return std::nullopt;
  if (p.x < 0 || p.y < 0 || p.x > state.frame.width || p.y > state.frame.height) return std::nullopt;
  if (inside(*state.dismiss, p)) return NoteButton::Dismiss;
  if (inside(*state.copy, p)) return NoteButton::Copy;
  return std::nullopt;
}

std::vector<shell::Rect> input_region(const std::optional<NotificationInteractionState>& state) {
  std::vector<shell::Rect> out;
  if (!state || !state->copyable || !state->copy || !state->dismiss) return out;
  for (const auto& region : {*state->copy, *state->dismiss}) {
    if (auto r = clipped(region, state->frame)) out.push_back(*r);
  }
  return out;
}

// Starts afresh: the previous note's buttons and any half-finished press are forgotten, so a
// release cannot act on the new text.
void InterceptorCore::arm(shell::Rect frame, std::string text, bool copyable) {
  std::lock_guard lock(mutex_);
  state_ = NotificationInteractionState{frame, std::move(text), copyable, std::nullopt, std::nullopt};
  pressed_.reset();
}

void InterceptorCore::set_regions(const HitRegion& copy, const HitRegion& dismiss) {
  std::lock_guard lock(mutex_);
  if (!state_) return;
  state_->copy = copy;
  state_->dismiss = dismiss;
}

void InterceptorCore::disarm() {
  std::lock_guard lock(mutex_);
  state_.reset();
  pressed_.reset();
}

bool InterceptorCore::enabled() const {
  std::lock_guard lock(mutex_);
  return state_ && state_->copyable;
}

std::optional<NotificationInteractionState> InterceptorCore::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// The qualified name is needed because the member hides the free function of the same name.
std::vector<shell::Rect> InterceptorCore::input_region() const {
  std::lock_guard lock(mutex_);
  return transcription_notification::input_region(state_);
}

PointerOutcome InterceptorCore::on_pointer(platform::PointerEdge edge, shell::Point local) {
  std::lock_guard lock(mutex_);
  if (!state_ || !state_->copyable) return {};
  auto button = hit_test(*state_, local);
  if (edge == platform::PointerEdge::Press) {
    // A press outside both buttons stores nothing, which also clears a press whose release never
    // arrived.
    pressed_ = button;
    return {button.has_value(), std::nullopt, {}};
  }
  auto pressed = pressed_;
  // Cleared before the outcome is known, so one press can lead to one click at most.
  pressed_.reset();
  if (!pressed) return {};
  if (button != pressed) return {};  // pressed on a button, released elsewhere: no click
  // The text is copied out under the lock, so the caller can write it even if the note is disarmed
  // meanwhile.
  return {true, button, button == NoteButton::Copy ? state_->text : std::string()};
}

// ---- the process-wide interceptor ----

namespace {

// What the pointer handler needs to act on a click. The application is a bare pointer and must
// outlive its stay here; the window is held weakly, so this record does not keep it alive.
struct Armed {
  std::mutex mutex;
  shell::AppHandle* app = nullptr;
  std::weak_ptr<shell::Window> window;
};

Armed& armed() {
  static Armed a;
  return a;
}

void apply_input_region(shell::AppHandle& app, std::vector<shell::Rect> region) {
  (void)aux_window::report_input(app, aux_window::kTranscriptionNotification.label, std::move(region));
}

// The interceptor's own hide: disarm, then hide the window directly; the page is not told.
void hide_from_click() {
  std::shared_ptr<shell::Window> window;
  {
    // Taken first because disabling the interceptor resets the stored window. The lock ends before
    // that call, which locks the same non-recursive mutex and would otherwise deadlock.
    std::lock_guard lock(armed().mutex);
    window = armed().window.lock();
  }
  disable_notification_click_interceptor();
  if (window) (void)window->hide();
}

bool on_notification_pointer(platform::PointerEdge edge, shell::Point local) {
  auto outcome = interceptor_core().on_pointer(edge, local);
  if (outcome.action == NoteButton::Copy) {
    shell::AppHandle* app = nullptr;
    {
      std::lock_guard lock(armed().mutex);
      app = armed().app;
    }
    // A failed write keeps the note up and armed, so the next click tries again.
    if (app && write_clipboard(*app, outcome.text)) hide_from_click();
  } else if (outcome.action == NoteButton::Dismiss) {
    hide_from_click();
  }
  return outcome.swallow;
}

}  // namespace

InterceptorCore& interceptor_core() {
  static InterceptorCore core;
  return core;
}

VoidResult configure_notification_click_interceptor(shell::AppHandle& app, shell::Rect frame, std::string text,
                                                    bool copyable) {
  auto window = app.get_window(aux_window::kTranscriptionNotification.label);
  if (!window) return fail(aux_window::kTranscriptionNotification.unavailable_text);
  // Attaching runs on the main thread and yields two layers of result: the outer one says whether
  // the call ran there, the inner one whether attaching worked.
  auto attached = shell::call_on_main<VoidResult>(app, [&app, window]() -> VoidResult {
    return platform::backends().click_intercept->attach(*window, on_notification_pointer);
  });
  if (!attached) return fail("The main thread is not available");
  if (!*attached) return *attached;
  {
    // Recorded once attaching has succeeded; an earlier failure leaves the previous record and
    // armed note as they were.
    std::lock_guard lock(armed().mutex);
    armed().app = &app;
    armed().window = window;
  }
  interceptor_core().arm(frame, std::move(text), copyable);
  // Until the page reports its buttons the whole note lets clicks through.
  apply_input_region(app, interceptor_core().input_region());
  return {};
}

// Storing comes first, since the refresh reads the regions back from the core. With nothing armed,
// neither step has an effect.
void set_click_regions(const HitRegion& copy, const HitRegion& dismiss) {
  interceptor_core().set_regions(copy, dismiss);
  refresh_notification_input_region();
}

void refresh_notification_input_region() {
  shell::AppHandle* app = nullptr;
  {
    std::lock_guard lock(armed().mutex);
    app = armed().app;
  }
  if (app && interceptor_core().state()) apply_input_region(*app, interceptor_core().input_region());
}

void disable_notification_click_interceptor() {
  // Disarming first means a pointer event arriving during the rest finds no button to act on.
  interceptor_core().disarm();
  shell::AppHandle* app = nullptr;
  {
    std::lock_guard lock(armed().mutex);
    app = armed().app;
    // Forgetting the application makes a second call harmless: it finds null and leaves the
    // window's input region alone.
    armed().app = nullptr;
    armed().window.reset();
  }
  if (app) apply_input_region(*app, {});
}

}  // namespace app_lib::transcription_notification
