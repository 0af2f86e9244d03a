#pragma once
// What the four small always-on-top windows (recording overlay, Escape-cancel note,
// permission-restart note, transcription note) share: their table row, how they are built, where
// they are placed, their shape (each takes the pointer, and without a compositing manager is drawn,
// only where its row and its page's card say), and the main-thread work on their native windows.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window_hints.h"
#include "shell/app.h"

namespace app_lib::aux_window {

enum class TopEdge {
  // Bottom edge 28 points above the monitor's bottom.
  BottomMargin,
  // Bottom edge on the monitor's bottom: the page keeps its content 28 points above it and lets
  // the content's shadow fade out in the space below, where the screen ends.
  MonitorBottom,
  // 130 points above the monitor's bottom, but never above its top.
  EscapeNote,
};

// Where a small window takes the pointer; everywhere else clicks go to the window below.
enum class PointerArea {
  Nowhere,   // click-through everywhere
  Drawn,     // inside the outline its page reports (a note with buttons of its own)
  Reported,  // the rectangles native code reports for it (the transcription note's buttons)
};

struct AuxWindowDefinition {
  const char* label;
  const char* title;
  double width;
  double height;
  TopEdge top_edge;
  const char* unavailable_text;
  const char* no_monitor_text;
  PointerArea pointer;
};

extern const AuxWindowDefinition kRecordingOverlay;
extern const AuxWindowDefinition kEscapeCancelNotification;
extern const AuxWindowDefinition kPermissionRestartNotification;
extern const AuxWindowDefinition kTranscriptionNotification;

// The builder options, the same for all four apart from the row's label, title and size.
shell::WindowOptions builder_options(const AuxWindowDefinition& definition);

// A monitor in physical desktop pixels.
struct PhysicalMonitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
};

struct LogicalMonitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Each value divided by the scale, rounded half away from zero, saturated to its type (NaN gives 0).
LogicalMonitor to_logical(const PhysicalMonitor& monitor);
// The window's top-left corner: centred horizontally, top edge from the row's rule. No clamping.
shell::Point place_on(const LogicalMonitor& monitor, const AuxWindowDefinition& definition);
// The shell reports monitors in logical points with a scale; this is the same monitor in pixels.
PhysicalMonitor physical_of(const shell::Monitor& monitor);

// The monitor that contains the pointer, else the primary one; the row's text when there is none.
Result<shell::Monitor> placement_monitor(shell::AppHandle& app, const AuxWindowDefinition& definition);

struct Placement {
  PhysicalMonitor physical;
  LogicalMonitor logical;
  shell::Point position;
  shell::Rect frame;  // position and the row's size
};
Result<Placement> compute_placement(shell::AppHandle& app, const AuxWindowDefinition& definition);
// Computes the placement and moves the window there.
Result<Placement> place_window(shell::AppHandle& app, shell::Window& window, const AuxWindowDefinition& definition);

// Builds the row's window, hidden, on the main thread, with its native resources created.
Result<std::shared_ptr<shell::Window>> build_window(shell::AppHandle& app, const AuxWindowDefinition& definition);

// Runs the operation on the main thread for the window with that label and waits for it, without
// a time-out; inline when already on the main thread.
VoidResult run_on_main_thread(shell::AppHandle& app, const std::string& label,
                              std::function<VoidResult(shell::Window&, platform::WindowHints&)> operation);

// The display hints, then the window's shape.
VoidResult apply_overlay_window_display_hints(shell::AppHandle& app, const std::string& label);
VoidResult order_overlay_window_front(shell::AppHandle& app, const std::string& label);

// What a page draws: its card's box in window points and the radius of the box's corners.
struct Outline {
  shell::Rect box;
  double radius = 0;
};
// The whole pixels whose centres lie strictly inside the rounded box: one rectangle for the
// straight middle and one per pixel row of the rounded ends. The radius is cut to half the shorter
// side.
std::vector<shell::Rect> outline_rects(const Outline& outline);

// A window's shape from what its page last reported drawing (nullopt: nothing, or no report yet)
// and the rectangles reported for PointerArea::Reported.
platform::WindowShape shape_of(const AuxWindowDefinition& definition, const std::optional<Outline>& drawn,
                               const std::vector<shell::Rect>& reported);

// The definition of the small window with that label, or nullptr.
const AuxWindowDefinition* definition_of(std::string_view label);

// The page's report of what it draws now (nullopt: nothing); the window's shape follows at once.
VoidResult report_outline(shell::AppHandle& app, const std::string& label, std::optional<Outline> outline);
// The rectangles where a PointerArea::Reported window takes the pointer; the shape follows.
VoidResult report_input(shell::AppHandle& app, const std::string& label, std::vector<shell::Rect> rects);
// Gives the window the shape of what was last reported; on the main thread.
VoidResult apply_shape(shell::AppHandle& app, const std::string& label);

// A value as page script text: its JSON, with bytes that are not UTF-8 replaced.
std::string script_value(const Json& value);
// A detail record of one field, as page script text: "{ key: value }".
std::string script_record(std::string_view key, const std::string& value);
// The script that tells a window's page: each global (name, script text) is kept on the page's
// window, then the DOM event is dispatched with the detail (script text).
std::string page_event_script(std::initializer_list<std::pair<std::string_view, std::string>> globals,
                              std::string_view event, const std::string& detail);

// Builds the row's window, hidden and with its display hints and shape, the first time; later
// calls find it and do nothing.
VoidResult ensure_note_window(shell::AppHandle& app, const AuxWindowDefinition& definition);

// How a note window (the Escape-cancel and permission-restart notes) shows and hides: the page
// gets its event and script before the window appears, and a hide tells the page even when the
// window is already hidden.
struct NoteFlow {
  const AuxWindowDefinition& definition;
  VoidResult (*ensure)(shell::AppHandle& app);  // creates the window the first time
  const char* show_event;
  const char* hide_event;
  const char* hide_script;
};

// Ensures the window, places it, hands the page the payload and the script, applies the hints and
// the shape, shows it and raises it.
VoidResult show_note(shell::AppHandle& app, const NoteFlow& flow, const Json& payload, const std::string& script);
// Nothing to do before the window exists.
VoidResult hide_note(shell::AppHandle& app, const NoteFlow& flow);

}  // namespace app_lib::aux_window
