#pragma once
// Display hints of the small always-on-top windows: what a window asks of the window manager
// (kept above, on every workspace, out of the taskbar and pager, never focused, or not managed at
// all), its shape (where it takes the pointer, and the outline of what it draws) and raising it
// without focusing it.
//
// The plan is plain data so it can be checked without a display; the linux backend applies it to
// the GtkWindow behind a shell window, the sim backend records what was asked.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/native_window.h"
#include "base/result.h"

namespace app_lib::platform {

enum class WindowTypeHint { Normal, Notification, Utility };

struct DisplayHintPlan {
  bool keep_above = true;
  bool sticky = true;
  bool skip_taskbar = true;
  bool skip_pager = true;
  bool accept_focus = false;
  bool focus_on_map = false;
  // Notification: window managers neither decorate nor focus it and keep it out of task lists.
  WindowTypeHint type_hint = WindowTypeHint::Notification;
  // Stays on screen while another application is active (always true on X11; kept for the record).
  bool hides_on_deactivate = false;
  // Applied through the shell's "ignore cursor events" switch.
  bool click_through = true;
  // Keeps the window at exactly this size (the page's natural size must not grow it).
  std::optional<Size> fixed_size;
  // Out of the window manager's hands (X11 override-redirect): a window manager frames a managed
  // window, and its frame takes the pointer wherever the window's own input region does not.
  // Such a window stays above only by being raised as it shows.
  bool unmanaged = true;
};

// The hints every auxiliary window gets, in the order they are applied.
DisplayHintPlan overlay_display_hint_plan(std::optional<Size> fixed_size = std::nullopt);

// Where a window takes pointer input: nullopt = everywhere, an empty list = nowhere.
using InputRegion = std::optional<std::vector<Rect>>;

// Rectangles in window points; the union counts.
struct WindowShape {
  InputRegion input;
  // The outline of what the window draws (nullopt = the whole window). Where a compositing
  // manager blends the see-through part with what lies below, the window stays whole, so shadows
  // show; where none does, the see-through part would be drawn opaque, and the window is cut to
  // the outline. The backend follows the compositing manager as it comes and goes. A window shows
  // of a new outline at once only what its old one holds too, and the rest once a paint of the
  // whole window has drawn the outline opaque and nothing opaque beside it: without a compositing
  // manager what the window has not painted shows black, and a web view's first paint after a map
  // is the page it showed when it was hidden, another note's card. A window that maps shows
  // nothing until then.
  InputRegion drawn;
};

// The pixels in both lists of whole-pixel rectangles (each list without overlaps).
std::vector<Rect> common_rects(const std::vector<Rect>& a, const std::vector<Rect>& b);
// The area of a list of rectangles without overlaps.
double area_of(const std::vector<Rect>& rects);
// The points at which a paint must be opaque to have drawn the outline: the middle of each pixel
// row, short of the outline's two outermost rows at either end, and both ends (two pixels in) of
// the rows in the middle half of its height.
std::vector<Point> paint_probes(const std::vector<Rect>& outline);
// The points at which a paint that draws the outline draws nothing opaque, only a shadow: three
// pixels beside the middle of each side of the outline's box, those inside the window.
std::vector<Point> beside_probes(const std::vector<Rect>& outline, Size window);

class WindowHints {
 public:
  virtual ~WindowHints() = default;
  // Creates the native window resources now (an input shape needs them); idempotent.
  virtual VoidResult realize(NativeWindow& window) = 0;
  virtual VoidResult apply_display_hints(NativeWindow& window, const DisplayHintPlan& plan) = 0;
  // Brings the window above its siblings without giving it the focus.
  virtual VoidResult raise(NativeWindow& window) = 0;
  virtual VoidResult set_shape(NativeWindow& window, const WindowShape& shape) = 0;
  virtual VoidResult set_skip_taskbar(NativeWindow& window, bool skip) = 0;
};

}  // namespace app_lib::platform
