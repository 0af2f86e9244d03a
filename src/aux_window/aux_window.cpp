/*
 * Builds, places, shapes and shows the small borderless windows that float above the desktop, each
 * described by a constant definition. Showing a note makes sure its window exists, places it on
 * the monitor under the pointer, hands its content to the page, applies the display hints and
 * shape, and then shows and raises it. Pages report what they draw and where they take the
 * pointer; these reports are kept per label in application state and turned into the native shape
 * whenever it is applied. Creation, hints, shapes and raising run on the main thread, and the
 * reports' lock must not be held while waiting for it.
 */
#include "aux_window/aux_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "base/logging.h"
#include "platform/backends.h"
#include "shell/main_thread.h"

namespace app_lib::aux_window {

// 110 high for the pill plus the 28 below it that hold the pill's shadow, so the shadow is never
// cut at the window's edge; the pill itself sits where a window 28 above the bottom would put it.
const AuxWindowDefinition kRecordingOverlay{"recording-overlay", "Recording Overlay", 340, 138, TopEdge::MonitorBottom,
                                            "Recording overlay window is unavailable",
                                            "No monitor available for the recording overlay", PointerArea::Nowhere};
// Wide enough for the note's widest pill (380 plus the page's 16 gutter), so the hint is shown whole
// in the wider fonts of a Linux desktop.
const AuxWindowDefinition kEscapeCancelNotification{"escape-cancel-notification", "Escape Cancel Notification", 396, 56,
                                                    TopEdge::EscapeNote,
                                                    "Escape cancel notification window is unavailable",
                                                    "No monitor available for the escape cancel notification",
                                                    PointerArea::Nowhere};
// Takes the pointer wherever its card is drawn, so it is click-through until the page reports an
// outline. On a monitor 1080 high its top is at 1080 - 132 - 28 = 920.
const AuxWindowDefinition kPermissionRestartNotification{
    "permission-restart-notification", "Permission Restart Notification", 360, 132, TopEdge::BottomMargin,
    "Permission restart notification window is unavailable",
    "No monitor available for the permission restart notification", PointerArea::Drawn};
// Takes the pointer only inside the rectangles its page reports, which may be smaller than the
// card; before the first report there are none.
const AuxWindowDefinition kTranscriptionNotification{
    "transcription-notification", "Transcription Notification", 450, 120, TopEdge::BottomMargin,
    "Transcription notification window is unavailable", "No monitor available for transcription notification",
    PointerArea::Reported};

// The label also serves as the page's URL fragment, so one page bundle can tell which window it is
// drawing.
shell::WindowOptions builder_options(const AuxWindowDefinition& definition) {
  shell::WindowOptions o;
  o.label = definition.label;
  o.url_fragment = definition.label;
  o.title = definition.title;
  o.width = definition.width;
  o.height = definition.height;
  o.decorations = false;
  o.transparent = true;
  o.shadow = false;
  o.always_on_top = true;
  o.visible_on_all_workspaces = true;
  // Created hidden, so that it can be placed, given its hints and shaped before anyone sees it.
  o.visible = false;
  o.focus = false;
  o.focusable = false;
  o.resizable = false;
  o.skip_taskbar = true;
  return o;
}

namespace {

// Rounds to the nearest whole number and clamps to the type's range, since converting an
// out-of-range double is undefined. NaN gives 0.
std::int32_t to_i32(double value) {
  if (std::isnan(value)) return 0;
  double r = std::round(value);
  if (r <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return std::int32_t(r);
}

// As to_i32, but anything that rounds to 0 or below becomes 0, so a negative size cannot wrap to a
// huge one.
std::uint32_t to_u32(double value) {
  if (std::isnan(value)) return 0;
  double r = std::round(value);
  if (r <= 0) return 0;
  if (r >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return std::uint32_t(r);
}

}  // namespace

// Divides by the scale, which must not be 0; physical_of makes sure of that. A monitor 2880 wide
// at scale 1.5 is 1920 logical pixels wide.
LogicalMonitor to_logical(const PhysicalMonitor& m) {
  return {to_i32(m.x / m.scale), to_i32(m.y / m.scale), to_u32(m.width / m.scale), to_u32(m.height / m.scale)};
}

shell::Point place_on(const LogicalMonitor& m, const AuxWindowDefinition& definition) {
  // Worked out in doubles because the monitor's sizes are unsigned: a window wider than its
  // monitor gets an x left of the monitor's edge rather than a wrapped value.
  double lx = m.x, ly = m.y, lw = m.width, lh = m.height;
  // Centred across the monitor: a window 340 wide on one 1920 wide starts at 790.
  double x = lx + (lw - definition.width) * 0.5;
  double y = 0;
  switch (definition.top_edge) {
    case TopEdge::BottomMargin: y = ly + lh - definition.height - 28; break;
    case TopEdge::MonitorBottom: y = ly + lh - definition.height; break;
    case TopEdge::EscapeNote: {
      // Just above the recording overlay: its bottom (28 above the monitor's bottom), less 40, less
      // the note's own height, less 6.
      double below_overlay = ly + lh - 28 - 40 - definition.height - 6;
      // With a monitor 1080 high and a note 56 high this is 1080 - 28 - 40 - 56 - 6 = 950. On a
      // monitor too low for that, the note stays at the top edge instead of leaving the screen.
      y = below_overlay < ly ? ly : below_overlay;
      break;
    }
  }
  return {x, y};
}

PhysicalMonitor physical_of(const shell::Monitor& m) {
  // A scale that is 0, negative or NaN is taken as 1, so that to_logical can divide by it.
  double s = m.scale_factor > 0 ? m.scale_factor : 1.0;
  return {to_i32(m.bounds.x * s), to_i32(m.bounds.y * s), to_u32(m.bounds.width * s), to_u32(m.bounds.height * s), s};
}

Result<shell::Monitor> placement_monitor(shell::AppHandle& app, const AuxWindowDefinition& definition) {
  // The shell's "monitor at point" answers the nearest monitor; only a monitor that really holds
  // the pointer counts here. A pointer that cannot be read is the shell's error, not the primary.
  auto cursor = app.cursor_position();
  if (!cursor) return std::unexpected(cursor.error());
  for (const auto& monitor : app.monitors()) {
    if (monitor.bounds.contains(*cursor)) return monitor;
  }
  // Reached when the pointer was read but lies on none of the monitors, such as in a gap between
  // them.
  if (auto primary = app.primary_monitor()) return *primary;
  return fail(definition.no_monitor_text);
}

Result<Placement> compute_placement(shell::AppHandle& app, const AuxWindowDefinition& definition) {
  auto monitor = placement_monitor(app, definition);
  if (!monitor) return std::unexpected(monitor.error());
  Placement p;
  // The logical size is derived from the rounded physical one, so it can differ slightly from the
  // shell's bounds. A width of 1366 at scale 1.25 becomes 1708 physical (from 1707.5), then 1366
  // logical again.
  p.physical = physical_of(*monitor);
  p.logical = to_logical(p.physical);
  p.position = place_on(p.logical, definition);
  p.frame = {p.position.x, p.position.y, definition.width, definition.height};
  return p;
}

// Moves the window without showing it and returns the placement used; when no monitor can be
// found, the window stays where it was.
Result<Placement> place_window(shell::AppHandle& app, shell::Window& window, const AuxWindowDefinition& definition) {
  auto placement = compute_placement(app, definition);
  if (!placement) return placement;
  if (auto moved = window.set_position(placement->position); !moved) return std::unexpected(moved.error());
  return placement;
}

Result<std::shared_ptr<shell::Window>> build_window(shell::AppHandle& app, const AuxWindowDefinition& definition) {
  auto options = builder_options(definition);
  // Two results are nested: the outer one tells whether the main thread ran the task, the inner
  // one whether the window was created and realized. The options are copied into the task.
  auto built = shell::call_on_main<Result<std::shared_ptr<shell::Window>>>(
      app, [&app, options]() -> Result<std::shared_ptr<shell::Window>> {
        auto window = app.create_window(options);
        if (!window) return window;
        // The input shape and the hints need the native window to exist while it is still hidden.
        if (auto realized = platform::backends().window_hints->realize(**window); !realized) {
          return std::unexpected(realized.error());
        }
        return window;
      });
  if (!built) return fail("The main thread is not available to build the window " + std::string(definition.label));
  return std::move(*built);
}

VoidResult run_on_main_thread(shell::AppHandle& app, const std::string& label,
                              std::function<VoidResult(shell::Window&, platform::WindowHints&)> operation) {
  auto result = shell::call_on_main<VoidResult>(app, [&app, label, operation = std::move(operation)]() -> VoidResult {
    // The window is looked up inside the task, so one closed while the task was queued gives an
    // error here.
    auto window = app.get_window(label);
    if (!window) return fail("Overlay window '" + label + "' is unavailable");
    return operation(*window, *platform::backends().window_hints);
  });
  if (!result) {
    // A failed post means the operation never started; in the other case the task was posted but
    // no result came back.
    if (result.error() == shell::MainThreadError::PostFailed) return fail("The main thread is not available");
    return fail("Failed to receive a main-thread recording overlay result: receiving on a closed channel");
  }
  return std::move(*result);
}

// Answers null for labels that are not among the four small windows, which callers use to refuse a
// report or to skip shaping.
const AuxWindowDefinition* definition_of(std::string_view label) {
  for (const auto* definition :
       {&kRecordingOverlay, &kEscapeCancelNotification, &kPermissionRestartNotification, &kTranscriptionNotification}) {
    if (label == definition->label) return definition;
  }
  return nullptr;
}

// Turns a rounded box into pixel rectangles, one row at a time, joining equal neighbouring rows. A
// box 20 by 10 at the origin with radius 4 gives five: row 0 from x 2, 16 wide; row 1 from x 1, 18
// wide; rows 2 to 7 at the full 20; then rows 8 and 9 mirroring the first two.
std::vector<shell::Rect> outline_rects(const Outline& outline) {
  std::vector<shell::Rect> rows;
  const auto& b = outline.box;
  // Written as a negated comparison so that NaN sizes are refused along with zero and negative
  // ones.
  if (!(b.width > 0) || !(b.height > 0)) return rows;
  // The radius is limited to half the shorter side, where the corner circles meet; a larger one
  // would make them overlap.
  const double r = std::clamp(std::isnan(outline.radius) ? 0.0 : outline.radius, 0.0, std::min(b.width, b.height) / 2);
  const double top = b.y, bottom = b.y + b.height;
  // A pixel whose centre lies on the edge is only half covered, and without a compositing manager
  // it shows dark beside the card: only centres strictly inside count.
  for (double y = std::floor(top); y < bottom; ++y) {
    const double cy = y + 0.5;
    if (cy <= top || cy >= bottom) continue;
    // How far the row's ends are drawn in from the box's sides: the corner circle's inset there.
    double inset = 0;
    // How far the row's centre lies above the centres of the upper corner circles or below those
    // of the lower ones; 0 in the straight part between. In the example, row 0 has dy = 4 - 0.5 =
    // 3.5.
    const double dy = cy < top + r ? top + r - cy : cy > bottom - r ? cy - (bottom - r) : 0;
    // The inset follows from Pythagoras: 4 - sqrt(16 - 12.25) is about 2.06. The max keeps a
    // rounding error from putting a negative number under the root.
    if (dy > 0) inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
    // x0 is the first pixel whose centre is strictly inside the left edge, x1 the one after the
    // last inside the right. Using floor plus 1 instead of ceil leaves out a centre exactly on the
    // edge: with a left edge at 0.5 the row starts at pixel 1.
    const double x0 = std::floor(b.x + inset - 0.5) + 1, x1 = std::ceil(b.x + b.width - inset - 0.5);
    if (x1 <= x0) continue;
    // A row with the same span directly below the previous rectangle extends it, which keeps the
    // list short for the straight middle part.
    if (!rows.empty() && rows.back().x == x0 && rows.back().width == x1 - x0 && rows.back().y + rows.back().height == y) {
      rows.back().height += 1;
    } else {
      rows.push_back({x0, y, x1 - x0, 1});
    }
  }
  return rows;
}

platform::WindowShape shape_of(const AuxWindowDefinition& definition, const std::optional<Outline>& drawn,
                               const std::vector<shell::Rect>& reported) {
  platform::WindowShape shape;
  // No outline means an empty list, and so no pointer area either for a window that uses
  // PointerArea::Drawn.
  shape.drawn = drawn ? outline_rects(*drawn) : std::vector<shell::Rect>{};
  switch (definition.pointer) {
    case PointerArea::Nowhere: shape.input = std::vector<shell::Rect>{}; break;
    case PointerArea::Drawn: shape.input = shape.drawn; break;
    case PointerArea::Reported: shape.input = reported; break;
  }
  return shape;
}

namespace {

// What was last reported for each window of the application, whether or not the window exists yet.
struct Reports {
  // Guards both maps: reports can come from other threads than the main one that reads them.
  std::mutex mutex;
  std::map<std::string, std::optional<Outline>, std::less<>> drawn;
  std::map<std::string, std::vector<shell::Rect>, std::less<>> input;
};

Reports& reports(shell::AppHandle& app) {
  // Shared by all callers, so two first reports at the same time cannot each create a Reports and
  // lose one of them.
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto* r = app.try_state<Reports>()) return *r;
  auto r = std::make_shared<Reports>();
  // The application must keep this shared pointer, since the returned reference is used after the
  // local one is gone.
  app.manage(r);
  return *r;
}

platform::WindowShape current_shape(shell::AppHandle& app, const AuxWindowDefinition& definition) {
  auto& r = reports(app);
  // The shape is built as a copy under the lock, so the native call that uses it runs without the
  // lock.
  std::lock_guard lock(r.mutex);
  auto drawn = r.drawn.find(definition.label);
  auto input = r.input.find(definition.label);
  return shape_of(definition, drawn == r.drawn.end() ? std::nullopt : drawn->second,
                  input == r.input.end() ? std::vector<shell::Rect>{} : input->second);
}

}  // namespace

VoidResult apply_shape(shell::AppHandle& app, const std::string& label) {
  const auto* definition = definition_of(label);
  if (!definition) return fail("The window " + label + " is not one of the small windows");
  return run_on_main_thread(app, label, [&app, definition](shell::Window& window, platform::WindowHints& hints) {
    // The shape is read when the task runs, not when it was queued, so of several quick reports
    // the latest stored one is applied.
    return hints.set_shape(window, current_shape(app, *definition));
  });
}

VoidResult report_outline(shell::AppHandle& app, const std::string& label, std::optional<Outline> outline) {
  if (!definition_of(label)) return fail("The window " + label + " is not one of the small windows");
  {
    auto& r = reports(app);
    // Released before apply_shape, which waits for the main thread; that thread takes the same
    // lock in current_shape, and holding it here would leave both waiting.
    std::lock_guard lock(r.mutex);
    // An empty outline is stored too and replaces an earlier one, so a page can report that it
    // draws nothing.
    r.drawn[label] = outline;
  }
  // A report that comes before the window exists is kept for it.
  if (!app.get_window(label)) return {};
  return apply_shape(app, label);
}

VoidResult report_input(shell::AppHandle& app, const std::string& label, std::vector<shell::Rect> rects) {
  if (!definition_of(label)) return fail("The window " + label + " is not one of the small windows");
  {
    auto& r = reports(app);
    std::lock_guard lock(r.mutex);
    // Replaces the whole earlier list. It is kept for every small window, but shape_of uses it
    // just for those with PointerArea::Reported.
    r.input[label] = std::move(rects);
  }
  if (!app.get_window(label)) return {};
  return apply_shape(app, label);
}

VoidResult apply_overlay_window_display_hints(shell::AppHandle& app, const std::string& label) {
  // Unlike apply_shape, this accepts a label without a definition: such a window gets hints
  // planned without a size, and no shape.
  const auto* definition = definition_of(label);
  std::optional<shell::Size> size;
  if (definition) size = shell::Size{definition->width, definition->height};
  return run_on_main_thread(app, label, [&app, definition, size](shell::Window& window,
                                                                 platform::WindowHints& hints) -> VoidResult {
    const auto plan = platform::overlay_display_hint_plan(size);
    if (auto applied = hints.apply_display_hints(window, plan); !applied) return applied;
    // The hints make a window click-through; its shape says where it takes the pointer after all.
    if (!definition) return {};
    return hints.set_shape(window, current_shape(app, *definition));
  });
}

VoidResult order_overlay_window_front(shell::AppHandle& app, const std::string& label) {
  return run_on_main_thread(app, label,
                            [](shell::Window& window, platform::WindowHints& hints) { return hints.raise(window); });
}

// Compact JSON for use as a script value. Invalid UTF-8 is replaced rather than making dump throw.
std::string script_value(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Both parts are inserted as they are, so the value must already be script text, such as from
// script_value: key `text` and value `"hi"` give `{ text: "hi" }`.
std::string script_record(std::string_view key, const std::string& value) {
  return "{ " + std::string(key) + ": " + value + " }";
}

std::string page_event_script(std::initializer_list<std::pair<std::string_view, std::string>> globals,
                              std::string_view event, const std::string& detail) {
  std::string script;
  // The globals are set before the event is dispatched, so a listener can already read them. Names
  // and event are not escaped and must be plain identifiers or text without quotes.
  for (const auto& [name, value] : globals) script += "window." + std::string(name) + " = " + value + ";";
  script += "window.dispatchEvent(new CustomEvent('" + std::string(event) + "', { detail: " + detail + " }));";
  return script;
}

VoidResult ensure_note_window(shell::AppHandle& app, const AuxWindowDefinition& definition) {
  // An existing window is left as it is; show_note applies the hints again on each showing.
  if (app.get_window(definition.label)) return {};
  auto window = build_window(app, definition);
  if (!window) return std::unexpected(window.error());
  return apply_overlay_window_display_hints(app, definition.label);
}

VoidResult show_note(shell::AppHandle& app, const NoteFlow& flow, const Json& payload, const std::string& script) {
  if (auto ensured = flow.ensure(app); !ensured) return ensured;
  auto window = app.get_window(flow.definition.label);
  if (!window) return fail(flow.definition.unavailable_text);
  // Placed anew each time, so the note appears on the monitor where the pointer is now, and before
  // it becomes visible, so it does not jump.
  if (auto placed = place_window(app, *window, flow.definition); !placed) return std::unexpected(placed.error());
  // The content goes out both as an application event and as a script run in the page, before the
  // window is shown; a failed script does not stop the note.
  app.emit(flow.show_event, payload);
  (void)window->eval(script);
  if (auto hinted = apply_overlay_window_display_hints(app, flow.definition.label); !hinted) return hinted;
  if (auto shown = window->show(); !shown) return shown;
  // Not managed by the window manager, so kept above by being raised.
  return order_overlay_window_front(app, flow.definition.label);
}

VoidResult hide_note(shell::AppHandle& app, const NoteFlow& flow) {
  auto window = app.get_window(flow.definition.label);
  if (!window) return {};
  // Sent even when the window is already hidden, so the page can clear its state. A window that
  // was never built has nothing to hide and counts as success.
  app.emit(flow.hide_event, Json(nullptr));
  (void)window->eval(flow.hide_script);
  auto visible = window->is_visible();
  // A visibility that cannot be read is treated as hidden: no hide call is made and no error is
  // returned.
  if (!visible || !*visible) return {};
  return window->hide();
}

}  // namespace app_lib::aux_window
