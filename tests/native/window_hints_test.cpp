// The auxiliary windows: how they are built, their display hints, and what their show and hide
// operations send to the pages, against the test shell and the recording hint backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

#include "escape_cancel_notification/notification.h"
#include "escape_cancel_notification/window.h"
#include "base/logging.h"
#include "permission_restart_notification/window.h"
#include "platform/sim/window_hints.h"
#include "aux_window/aux_window.h"
#include "recording_overlay/window.h"
#include "test_app.h"
#include "transcription_notification/window.h"

namespace app_lib {
namespace {

using platform::sim::SimWindowHints;

// Keeps, per window, the order of shows, hides and scripts.
struct Journal {
  std::mutex mutex;
  // One list serves all windows of an AuxApp and an entry carries no label, so the tests that read
  // the order work with a single window.
  std::vector<std::string> entries;
  void add(std::string e) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(e));
  }
};

class JournalWindow : public test::TestWindow {
 public:
  JournalWindow(std::string label, Journal& journal) : TestWindow(std::move(label)), journal_(journal) {}
  VoidResult show() override {
    journal_.add("show");
    return TestWindow::show();
  }
  VoidResult hide() override {
    journal_.add("hide");
    return TestWindow::hide();
  }
  VoidResult eval(std::string_view script) override {
    // The state is read before the script runs, which lets a test tell a page that got its data
    // while hidden from one already on screen.
    journal_.add(visible ? "eval-while-visible" : "eval-while-hidden");
    return TestWindow::eval(script);
  }

 private:
  // Held by reference: the journal belongs to the AuxApp, so a window kept by a test must not be
  // used after its app is gone.
  Journal& journal_;
};

// Stands in for the shell: it builds JournalWindows, keeps them in own_ and finds them by label,
// while a simulated hint backend records what each window is asked to do. Everything else comes
// from TestApp.
class AuxApp : public test::TestApp {
 public:
  AuxApp() {
    hints = std::make_shared<SimWindowHints>();
    // The simulated backend has to be in place before a window is made, so it is set in the
    // constructor; tests then read the same object through hints.
    test::replace_backends([this](platform::Backends& b) { b.window_hints = hints; });
  }
  Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowOptions& options) override {
    // A failure leaves before anything is stored, so neither own_ nor created_options shows the
    // refused window.
    if (fail_window_label == options.label) return fail("failed to create window " + options.label);
    auto w = std::make_shared<JournalWindow>(options.label, journal);
    w->visible = options.visible;
    w->size = {options.width, options.height};
    // The lock guards both lists. get_window() takes the same mutex, which is not recursive, so it
    // must not be called while this lock is held.
    std::lock_guard lock(mutex_);
    own_.push_back(w);
    created_options.push_back(options);
    return std::shared_ptr<shell::Window>(w);
  }
  std::shared_ptr<shell::Window> get_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    for (auto& w : own_) if (w->label() == label) return w;
    return nullptr;
  }
  std::shared_ptr<test::TestWindow> window(std::string_view label) {
    return std::static_pointer_cast<test::TestWindow>(get_window(label));
  }
  void drop_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    std::erase_if(own_, [&](auto& w) { return w->label() == label; });
  }
  std::vector<test::EmittedEvent> events_named(const std::string& name) {
    std::vector<test::EmittedEvent> out;
    for (auto& e : emitted()) if (e.event == name) out.push_back(e);
    return out;
  }

  std::shared_ptr<SimWindowHints> hints;
  Journal journal;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<JournalWindow>> own_;
};

struct LogCapture {
  std::vector<std::string> lines;
  std::mutex mutex;
  LogCapture() {
    // The observer keeps a pointer to this object, which is why the destructor takes it away and
    // why a capture must stay where it was built.
    logging::set_observer([this](logging::Level, std::string_view, std::string_view message) {
      std::lock_guard lock(mutex);
      lines.emplace_back(message);
    });
  }
  ~LogCapture() { logging::set_observer(nullptr); }
  int count(const std::string& text) {
    std::lock_guard lock(mutex);
    return int(std::count(lines.begin(), lines.end(), text));
  }
};

// The order here is the order of creation, and the first error ends it: the windows after a failed
// one are not attempted.
VoidResult ensure_all(shell::AppHandle& app) {
  if (auto r = recording_overlay::ensure_recording_overlay_window(app); !r) return r;
  if (auto r = escape_cancel_notification::ensure_escape_cancel_notification_window(app); !r) return r;
  if (auto r = permission_restart_notification::ensure_window(app); !r) return r;
  return transcription_notification::ensure_window(app);
}

TEST(WindowHintsTest, PlanKeepsEveryAuxiliaryWindowAboveUnfocusedAndClickThrough) {
  auto plan = platform::overlay_display_hint_plan();
  EXPECT_TRUE(plan.keep_above);
  EXPECT_TRUE(plan.sticky);
  EXPECT_TRUE(plan.skip_taskbar);
  EXPECT_TRUE(plan.skip_pager);
  // Taking no focus, neither when asked nor when mapped, means that a window that appears leaves
  // the keyboard with the program the user is typing in.
  EXPECT_FALSE(plan.accept_focus);
  EXPECT_FALSE(plan.focus_on_map);
  EXPECT_FALSE(plan.hides_on_deactivate);
  EXPECT_TRUE(plan.click_through);
  EXPECT_TRUE(plan.unmanaged);
  EXPECT_EQ(plan.type_hint, platform::WindowTypeHint::Notification);
}

TEST(WindowHintsTest, SetupCreatesFourHiddenWindowsOnceInOrder) {
  AuxApp app;
  LogCapture log;
  ASSERT_TRUE(ensure_all(app));
  // The second round must find each window by its label and build none, so the count below stays
  // at 4.
  ASSERT_TRUE(ensure_all(app));
  ASSERT_EQ(app.created_options.size(), 4u);
  struct Row {
    const char* label;
    double width, height;
  } rows[] = {{"recording-overlay", 340, 138},
              {"escape-cancel-notification", 396, 56},
              {"permission-restart-notification", 360, 132},
              {"transcription-notification", 450, 120}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& o = app.created_options[i];
    EXPECT_EQ(o.label, rows[i].label);
    EXPECT_EQ(o.url_fragment, rows[i].label);
    EXPECT_DOUBLE_EQ(o.width, rows[i].width);
    EXPECT_DOUBLE_EQ(o.height, rows[i].height);
    EXPECT_FALSE(o.visible);
    EXPECT_FALSE(o.focus);
    EXPECT_FALSE(o.focusable);
    EXPECT_FALSE(o.decorations);
    EXPECT_TRUE(o.transparent);
    EXPECT_TRUE(o.always_on_top);
    EXPECT_TRUE(o.visible_on_all_workspaces);
    EXPECT_FALSE(o.resizable);
    EXPECT_FALSE(o.shadow);
    auto w = app.window(rows[i].label);
    EXPECT_FALSE(w->visible);
    auto record = app.hints->record(rows[i].label);
    // Before its page reports a card, a window draws nothing and takes no clicks.
    ASSERT_TRUE(record.input_region && record.drawn) << rows[i].label;
    EXPECT_TRUE(record.input_region->empty()) << rows[i].label;
    EXPECT_TRUE(record.drawn->empty()) << rows[i].label;
    EXPECT_TRUE(record.realized);
    ASSERT_TRUE(record.plan.has_value());
    ASSERT_TRUE(record.plan->fixed_size.has_value());
    EXPECT_DOUBLE_EQ(record.plan->fixed_size->width, rows[i].width);
    EXPECT_DOUBLE_EQ(record.plan->fixed_size->height, rows[i].height);
  }
  // Only the overlay re-applies its hints when it already exists.
  EXPECT_EQ(app.hints->record("recording-overlay").hint_applications, 2);
  EXPECT_EQ(app.hints->record("escape-cancel-notification").hint_applications, 1);
  EXPECT_EQ(log.count("Recording overlay window created"), 1);
  EXPECT_EQ(log.count("Recording overlay window already exists"), 1);
}

TEST(WindowHintsTest, CreationFailuresStopAtTheFirstError) {
  AuxApp app;
  // The third of four is refused, so its error must come back unchanged and the fourth, the
  // transcription window, must not exist.
  app.fail_window_label = "permission-restart-notification";
  auto r = ensure_all(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "failed to create window permission-restart-notification");
  EXPECT_FALSE(app.get_window("transcription-notification"));

  AuxApp hinted;
  hinted.hints->fail_for("escape-cancel-notification", "hints refused");
  auto h = escape_cancel_notification::ensure_escape_cancel_notification_window(hinted);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error(), "hints refused");
  EXPECT_TRUE(hinted.get_window("escape-cancel-notification"));  // built windows stay
}

TEST(WindowHintsTest, MainThreadWorkOnAMissingWindowNamesTheLabel) {
  AuxApp app;
  // No ensure call comes first: applying hints looks the window up and does not create it.
  auto r = aux_window::apply_overlay_window_display_hints(app, "recording-overlay");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Overlay window 'recording-overlay' is unavailable");
}

TEST(WindowHintsTest, MainThreadWorkFromAnotherThreadRunsOnTheLoop) {
  AuxApp app;
  ASSERT_TRUE(recording_overlay::ensure_recording_overlay_window(app));
  VoidResult from_worker;
  // The worker's call is carried out by the loop on the test's thread, and the worker waits for
  // the result. It stops the loop after that, so run_loop() below returns once the work is done.
  std::thread worker([&] {
    from_worker = aux_window::order_overlay_window_front(app, "recording-overlay");
    app.stop_loop();
  });
  app.run_loop();
  // After join() the worker's write to from_worker is visible here, so it may be read without a
  // lock.
  worker.join();
  EXPECT_TRUE(from_worker);
  EXPECT_EQ(app.hints->record("recording-overlay").raises, 1);

  app.close_loop();
  VoidResult closed;
  // With the loop closed, work from another thread has to fail; if it waited for the loop, join()
  // would not return.
  std::thread late([&] { closed = aux_window::order_overlay_window_front(app, "recording-overlay"); });
  late.join();
  ASSERT_FALSE(closed);
}

// The pixels of a rectangle list, for comparing regions.
std::set<std::pair<int, int>> pixels(const std::vector<Rect>& rects) {
  std::set<std::pair<int, int>> out;
  // A rectangle covers the pixels from its left and top edge up to, but not including, the right
  // and bottom one. A pixel inserted twice fails the test, so a list that passes through here must
  // also be free of overlaps.
  for (const auto& r : rects)
    for (int y = int(r.y); y < int(r.y + r.height); ++y)
      for (int x = int(r.x); x < int(r.x + r.width); ++x) EXPECT_TRUE(out.insert({x, y}).second) << x << "," << y;
  return out;
}

// A pixel whose centre lies on the card's edge is half covered: drawn half transparent, it shows
// dark beside the card without a compositing manager, a spur on a straight edge.
TEST(WindowShapeTest, OutlineCoversThePixelsWhoseCentresAreStrictlyInsideTheRoundedBox) {
  struct Case {
    const char* name;
    aux_window::Outline outline;
  } cases[] = {
      {"pill, radius cut to half the height", {{93, 48, 154, 62}, 999}},
      {"note with fractional edges", {{1.5, 59.25, 357.2, 72.6}, 20}},
      {"square corners", {{10, 10, 30, 20}, 0}},
      {"circle", {{0, 0, 40, 40}, 20}},
      {"pill centred on a half pixel, its middle row's centre on the edge", {{93.5, 69, 152.5, 41}, 999}},
      {"card centred on a half pixel, its straight sides' centres on the edge", {{42.5, 33, 275, 99}, 18}},
      {"card whose top and bottom rows' centres lie on the edge", {{8, 16.5, 344, 115}, 18}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& b = c.outline.box;
    // A radius beyond half the shorter side is cut: for the 154 by 62 pill, 999 becomes min(999,
    // 77, 31) = 31, a half circle at each end.
    const double r = std::min({c.outline.radius, b.width / 2, b.height / 2});
    auto inside = [&](double x, double y) {
      // Strict on all four sides. In the pill that starts at x 93.5, pixel 93 has its centre right
      // on the edge and is left out, so the middle row starts at 94.
      if (x <= b.x || x >= b.x + b.width || y <= b.y || y >= b.y + b.height) return false;
      // Clamping finds the nearest point of the inner box that spans the corner centres. A point
      // in that box is its own nearest point and gets d = 0; one beside a straight side differs in
      // one axis; one in a corner is measured from the centre of that corner's circle.
      const double cx = std::clamp(x, b.x + r, b.x + b.width - r), cy = std::clamp(y, b.y + r, b.y + b.height - r);
      const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      // The test for zero is needed for square corners: with r = 0 no distance is below r * r.
      return d == 0 || d < r * r;  // in the straight middle, or strictly inside a corner's circle
    };
    std::set<std::pair<int, int>> expected;
    // Brute force over the pixel centres, two pixels wider than the box on each side so that
    // fractional edges are well within the scan.
    for (int y = int(b.y) - 2; y < int(b.y + b.height) + 2; ++y)
      for (int x = int(b.x) - 2; x < int(b.x + b.width) + 2; ++x)
        if (inside(x + 0.5, y + 0.5)) expected.insert({x, y});
    auto rects = aux_window::outline_rects(c.outline);
    EXPECT_EQ(pixels(rects), expected);
    // Rows of one span are one rectangle: a pill is its straight middle plus a row per end pixel.
    EXPECT_LE(rects.size(), size_t(2 * std::ceil(r) + 1));
  }
  EXPECT_TRUE(aux_window::outline_rects({{5, 5, 0, 10}, 3}).empty());
}

TEST(WindowShapeTest, CommonRectsHoldThePixelsOfBothLists) {
  const auto pill = aux_window::outline_rects({{93, 48, 154, 62}, 31});
  struct Case {
    const char* name;
    std::vector<Rect> a, b;
  } cases[] = {
      {"a pill and the same pill moved", pill, aux_window::outline_rects({{101, 40, 154, 62}, 31})},
      {"a pill and a wider one", pill, aux_window::outline_rects({{60, 48, 220, 62}, 31})},
      {"apart", {{0, 0, 10, 10}}, {{20, 0, 10, 10}}},
      {"none", pill, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::pair<int, int>> both;
    const auto b = pixels(c.b);
    // The expected overlap is found pixel by pixel, so it does not depend on how either list cuts
    // its shape into rectangles.
    for (const auto& p : pixels(c.a))
      if (b.count(p)) both.insert(p);
    const auto common = platform::common_rects(c.a, c.b);
    EXPECT_EQ(pixels(common), both);
    // The areas add up to the number of pixels because the rectangles lie on whole pixels and do
    // not overlap; the last two rows give 0.
    EXPECT_DOUBLE_EQ(platform::area_of(common), double(both.size()));
  }
}

// A paint that leaves any band of the card unpainted is told from one that draws it all: every
// pixel row of the card has a probe, short of the two outermost rows that a paint may draw only
// partly covered. Every probe's pixel lies wholly inside the rounded card a pixel in from its edge
// (which a paint softens), so a paint of the card draws it opaque; a pill's round ends too, where a
// shallow curve covers pixels only partly several pixels in.
TEST(WindowShapeTest, PaintProbesMeetEveryRowOfTheCardWhereItIsOpaque) {
  for (const aux_window::Outline& card :
       {aux_window::Outline{{93, 48, 154, 62}, 31}, aux_window::Outline{{8.5, 38.25, 344, 93.75}, 999},
        aux_window::Outline{{10, 10, 60, 30}, 0}, aux_window::Outline{{85, 34, 170, 76}, 38}}) {
    // Whether a point lies inside the rounded box, a pixel in from its edge.
    const shell::Rect box{card.box.x + 1, card.box.y + 1, card.box.width - 2, card.box.height - 2};
    // The corner radius shrinks by the same pixel as the box, so the corner centres stay put: {85,
    // 34, 170, 76} with 38 has min(38, 85, 38) - 1 = 37. Square corners would give -1, which max()
    // lifts to 0.
    const double radius = std::max(0.0, std::min({card.radius, card.box.width / 2, card.box.height / 2}) - 1);
    auto within = [&](double x, double y) {
      const double cx = std::clamp(x, box.x + radius, box.x + box.width - radius);
      const double cy = std::clamp(y, box.y + radius, box.y + box.height - radius);
      return x >= box.x && x <= box.x + box.width && y >= box.y && y <= box.y + box.height &&
             std::hypot(x - cx, y - cy) <= radius;
    };
    const auto rects = aux_window::outline_rects(card);
    std::set<int> rows;
    for (const auto& p : platform::paint_probes(rects)) {
      // Rounding a probe down gives its pixel's top left corner. The shape is convex, so if the
      // four corners of the pixel are inside, the whole pixel is.
      const double px = std::floor(p.x), py = std::floor(p.y);
      EXPECT_TRUE(within(px, py) && within(px + 1, py) && within(px, py + 1) && within(px + 1, py + 1))
          << p.x << "," << p.y << " in the card at " << card.box.x << "," << card.box.y;
      rows.insert(int(py));
    }
    const auto inside = pixels(rects);
    std::set<int> expected;
    for (const auto& [x, y] : inside) expected.insert(y);
    // Takes two rows off the top and two off the bottom; the set is sorted, so its ends are the
    // outermost rows. The first card draws rows 48 to 109, which leaves 50 to 107.
    for (int i = 0; i < 2; ++i) {
      expected.erase(expected.begin());
      expected.erase(std::prev(expected.end()));
    }
    // Equality works both ways: a missed row fails, and so does a probe in one of the four outer
    // rows.
    EXPECT_EQ(rows, expected) << card.box.y << " " << card.box.height;
  }
  EXPECT_TRUE(platform::paint_probes({}).empty());
}

TEST(WindowShapeTest, EachWindowTakesThePointerWhereItsRowSays) {
  const aux_window::Outline card{{1, 60, 357, 72}, 36};
  // The button reaches x 360 while the card ends at 358. The input region must still be the whole
  // button, so it is not cut to the card.
  const std::vector<Rect> buttons{{300, 80, 60, 30}};
  const auto drawn = aux_window::outline_rects(card);
  struct Case {
    // A reference, as the loop below tells the transcription window by its address; a copy would
    // not compare equal.
    const aux_window::AuxWindowDefinition& window;
    std::vector<Rect> input;
  } cases[] = {{aux_window::kRecordingOverlay, {}},
               {aux_window::kEscapeCancelNotification, {}},
               {aux_window::kPermissionRestartNotification, drawn},
               {aux_window::kTranscriptionNotification, buttons}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window.label);
    // The drawn region is the card for each window, but the input region differs: nothing for the
    // overlay and the escape notice, the whole card for the restart notice, the reported buttons
    // for the transcription one.
    auto shape = aux_window::shape_of(c.window, card, buttons);
    ASSERT_TRUE(shape.input && shape.drawn);
    EXPECT_EQ(pixels(*shape.input), pixels(c.input));
    EXPECT_EQ(pixels(*shape.drawn), pixels(drawn));
    // Nothing drawn: nothing shows and only reported buttons take clicks.
    auto empty = aux_window::shape_of(c.window, std::nullopt, buttons);
    EXPECT_TRUE(empty.drawn->empty());
    EXPECT_EQ(pixels(*empty.input), pixels(&c.window == &aux_window::kTranscriptionNotification ? buttons
                                                                                                 : std::vector<Rect>{}));
  }
}

TEST(WindowShapeTest, ThePagesReportReshapesItsWindowAndIsKeptForOneNotBuiltYet) {
  AuxApp app;
  const aux_window::Outline card{{1, 60, 357, 72}, 36};
  // Reported before the window exists: the window gets it when it is built.
  ASSERT_TRUE(aux_window::report_outline(app, "permission-restart-notification", card));
  // show() builds the window here, and the outline reported earlier must be found and applied
  // without a new report.
  ASSERT_TRUE(permission_restart_notification::show(app, "accessibility"));
  auto record = app.hints->record("permission-restart-notification");
  EXPECT_EQ(pixels(*record.drawn), pixels(aux_window::outline_rects(card)));
  EXPECT_EQ(pixels(*record.input_region), pixels(aux_window::outline_rects(card)));
  // A new size (another language) reshapes at once; a card that goes leaves nothing.
  const aux_window::Outline wider{{0, 50, 360, 82}, 41};
  ASSERT_TRUE(aux_window::report_outline(app, "permission-restart-notification", wider));
  EXPECT_EQ(pixels(*app.hints->record("permission-restart-notification").input_region),
            pixels(aux_window::outline_rects(wider)));
  ASSERT_TRUE(aux_window::report_outline(app, "permission-restart-notification", std::nullopt));
  // input_region is an optional list: set but empty means that the window takes no clicks, which a
  // missing list would not say.
  EXPECT_TRUE(app.hints->record("permission-restart-notification").input_region->empty());
  EXPECT_TRUE(app.hints->record("permission-restart-notification").drawn->empty());

  ASSERT_TRUE(recording_overlay::set_visible(app, true, "recording"));
  ASSERT_TRUE(aux_window::report_outline(app, "recording-overlay", aux_window::Outline{{93, 48, 154, 62}, 31}));
  // The overlay draws its card but lets clicks through, so its input region stays empty after a
  // report too.
  EXPECT_TRUE(app.hints->record("recording-overlay").input_region->empty());
  EXPECT_FALSE(app.hints->record("recording-overlay").drawn->empty());

  // A label outside the small windows is refused at once, not kept for a window that might be
  // built later.
  auto refused = aux_window::report_outline(app, "main", card);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The window main is not one of the small windows");
}

TEST(RecordingOverlayTest, ShowPlacesHintsDeliversModeBeforeShowingAndRaises) {
  AuxApp app;
  // No ensure call is needed first: set_visible() builds the window itself.
  ASSERT_TRUE(recording_overlay::set_visible(app, true, "recording"));
  auto w = app.window("recording-overlay");
  EXPECT_TRUE(w->visible);
  // 550 plus half the width of 340 is 720, the same middle as for the escape window (522 + 198)
  // and the restart window (540 + 180). The lower edge is at 762 + 138 = 900.
  EXPECT_DOUBLE_EQ(w->position.x, 550);
  EXPECT_DOUBLE_EQ(w->position.y, 762);
  EXPECT_EQ(app.hints->record("recording-overlay").raises, 1);
  ASSERT_EQ(app.journal.entries.size(), 2u);
  // The script runs while the window is hidden, so the page has its mode before it is seen and
  // does not show the one from last time.
  EXPECT_EQ(app.journal.entries[0], "eval-while-hidden");
  EXPECT_EQ(app.journal.entries[1], "show");
  auto events = app.events_named("recording-overlay-mode");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, (Json{{"mode", "recording"}}));
}

TEST(RecordingOverlayTest, VisibilityRequestsTable) {
  struct Case {
    const char* name;
    bool start_visible;
    bool visible;
    std::optional<std::string> mode;
    bool end_visible;
    size_t mode_events;
  } cases[] = {
      {"hide while hidden still sends the mode", false, false, "recording", false, 1},
      {"hide while shown, no mode", true, false, std::nullopt, false, 0},
      {"show without mode sends nothing", false, true, std::nullopt, true, 0},
      {"show while shown with a new mode", true, true, "processing", true, 1},
  };
  for (const auto& c : cases) {
    AuxApp app;
    LogCapture log;
    ASSERT_TRUE(recording_overlay::ensure_recording_overlay_window(app));
    // Set directly, not through show(), so that no script or event is sent before the call under
    // test.
    app.window("recording-overlay")->visible = c.start_visible;
    ASSERT_TRUE(recording_overlay::set_visible(app, c.visible, c.mode)) << c.name;
    EXPECT_EQ(app.window("recording-overlay")->visible, c.end_visible) << c.name;
    EXPECT_EQ(app.events_named("recording-overlay-mode").size(), c.mode_events) << c.name;
    // A mode goes out twice, as an event and as a script, so both counts match the row.
    EXPECT_EQ(app.window("recording-overlay")->scripts.size(), c.mode_events) << c.name;
    EXPECT_EQ(log.count("Recording overlay hidden"), c.start_visible && !c.visible ? 1 : 0) << c.name;
  }
}

TEST(RecordingOverlayTest, ModeScriptCarriesTheTextAsJson) {
  const std::string mode = "pro\"ce\\ss</script>\n";
  auto script = recording_overlay::mode_script(mode);
  // The mode is quoted by the JSON library and used in two places. The quote, backslash and line
  // break in it would otherwise end the string literal or break the script.
  const std::string j = Json(mode).dump();
  EXPECT_EQ(script, "window.__VUMO_RECORDING_OVERLAY_MODE = " + j +
                        ";window.dispatchEvent(new CustomEvent('vumo-recording-overlay-mode', { detail: { mode: " + j +
                        " } }));");
  EXPECT_EQ(Json::parse(j).get<std::string>(), mode);
}

TEST(RecordingOverlayTest, ErrorsTable) {
  {
    AuxApp app;
    auto r = recording_overlay::set_mode(app, "recording");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Recording overlay window is unavailable");
  }
  {
    AuxApp app;
    // With no monitor there is no place to put the window. Placement comes before the mode, so the
    // window exists but stays hidden and no event goes out.
    app.monitor_list.clear();
    auto r = recording_overlay::set_visible(app, true, "recording");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No monitor available for the recording overlay");
    EXPECT_FALSE(app.window("recording-overlay")->visible);
    EXPECT_TRUE(app.events_named("recording-overlay-mode").empty());
  }
  {
    AuxApp app;
    ASSERT_TRUE(recording_overlay::ensure_recording_overlay_window(app));
    ASSERT_TRUE(recording_overlay::set_mode(app, "copied"));
    EXPECT_EQ(app.events_named("recording-overlay-mode").size(), 1u);
    EXPECT_FALSE(app.window("recording-overlay")->visible);
  }
}

TEST(EscapeCancelNotificationTest, ShowCarriesTheTokenAndThePressTimeAsNumbersAndShowsLast) {
  AuxApp app;
  const auto wall_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The clock is read on both sides of the call, as the moment used inside is unknown. It lies
  // between the two, so the press time lies between before - 300 and after - 300.
  const std::int64_t before = wall_ms();
  ASSERT_TRUE(escape_cancel_notification::show_escape_cancel_notification(app, 7, std::chrono::milliseconds(300)));
  const std::int64_t after = wall_ms();
  auto w = app.window("escape-cancel-notification");
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(app.hints->record("escape-cancel-notification").calls.back(), "raise");
  EXPECT_DOUBLE_EQ(w->position.x, 522);
  EXPECT_DOUBLE_EQ(w->position.y, 770);
  // The page counts down from the user's press, 300 ms before the show, on its own wall clock.
  auto events = app.events_named("escape-cancel-notification-show");
  ASSERT_EQ(events.size(), 1u);
  const std::int64_t pressed_at = events[0].payload.at("pressedAt").get<std::int64_t>();
  EXPECT_GE(pressed_at, before - 300);
  EXPECT_LE(pressed_at, after - 300);
  EXPECT_EQ(events[0].payload, (Json{{"token", 7}, {"pressedAt", pressed_at}}));
  const std::string at = std::to_string(pressed_at);
  ASSERT_EQ(w->scripts.size(), 1u);
  EXPECT_EQ(w->scripts[0], "window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN = 7;window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_"
                           "PRESSED_AT = " + at + ";window.dispatchEvent(new CustomEvent('vumo-escape-cancel-notification-show', "
                           "{ detail: { token: 7, pressedAt: " + at + " } }));");
  // The journal and the hint record are separate lists: this one proves that the script came
  // before the show, while the raise above is just the last of the hint calls.
  EXPECT_EQ(app.journal.entries.back(), "show");
}

TEST(EscapeCancelNotificationTest, HideTable) {
  {
    AuxApp app;  // never created
    // Hiding a window that was never built succeeds and sends nothing, so a caller need not track
    // whether it was shown.
    ASSERT_TRUE(escape_cancel_notification::hide_escape_cancel_notification_window(app));
    EXPECT_TRUE(app.emitted().empty());
  }
  {
    AuxApp app;  // hidden: event and script still go out
    ASSERT_TRUE(escape_cancel_notification::ensure_escape_cancel_notification_window(app));
    ASSERT_TRUE(escape_cancel_notification::hide_escape_cancel_notification_window(app));
    EXPECT_EQ(app.events_named("escape-cancel-notification-hide").size(), 1u);
    EXPECT_EQ(app.window("escape-cancel-notification")->scripts.back(), escape_cancel_notification::kHideScript);
    // The page is told, yet hide() is not called on a window that is not visible.
    EXPECT_EQ(std::count(app.journal.entries.begin(), app.journal.entries.end(), "hide"), 0);
  }
  {
    AuxApp app;  // shown: hidden
    ASSERT_TRUE(escape_cancel_notification::show_escape_cancel_notification(app, 3, {}));
    ASSERT_TRUE(escape_cancel_notification::hide_escape_cancel_notification_window(app));
    EXPECT_FALSE(app.window("escape-cancel-notification")->visible);
  }
  {
    AuxApp app;  // no monitor: nothing sent, stays hidden
    app.monitor_list.clear();
    auto r = escape_cancel_notification::show_escape_cancel_notification(app, 1, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No monitor available for the escape cancel notification");
    EXPECT_TRUE(app.events_named("escape-cancel-notification-show").empty());
    EXPECT_FALSE(app.window("escape-cancel-notification")->visible);
  }
}

TEST(EscapeCancelNotificationTest, HideFromATimerThreadWaitsOnlyForTheLoop) {
  AuxApp app;
  // Called on the test's own thread, this finishes without the loop running; the hide below comes
  // from another thread and needs run_loop().
  ASSERT_TRUE(escape_cancel_notification::show_escape_cancel_notification(app, 2, {}));
  VoidResult hidden;
  std::thread timer([&] {
    hidden = escape_cancel_notification::hide_escape_cancel_notification_window(app);
    // If the hide waited for anything that the loop does not provide, this line would not be
    // reached and the test would hang.
    app.stop_loop();
  });
  app.run_loop();
  timer.join();
  EXPECT_TRUE(hidden);
  EXPECT_FALSE(app.window("escape-cancel-notification")->visible);
}

TEST(PermissionRestartNotificationTest, ShowIsClickableAndCarriesThePermission) {
  AuxApp app;
  ASSERT_TRUE(permission_restart_notification::show(app, "microphone"));
  auto w = app.window("permission-restart-notification");
  EXPECT_TRUE(w->visible);
  EXPECT_DOUBLE_EQ(w->position.x, 540);
  EXPECT_DOUBLE_EQ(w->position.y, 740);
  // The value is both stored on window and sent in a CustomEvent, so a page that starts listening
  // late can still read it.
  EXPECT_EQ(w->scripts.back(),
            "window.__VUMO_PERMISSION_RESTART_PERMISSION = \"microphone\";window.dispatchEvent(new "
            "CustomEvent('vumo-permission-restart-notification-show', { detail: { permission: \"microphone\" } }));");
  EXPECT_EQ(app.events_named("permission-restart-notification-show")[0].payload, (Json{{"permission", "microphone"}}));

  // A show on a window that is already visible is sent again, so the notice can change from one
  // permission to another.
  ASSERT_TRUE(permission_restart_notification::show(app, "accessibility"));
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(app.events_named("permission-restart-notification-show").size(), 2u);

  ASSERT_TRUE(permission_restart_notification::hide(app));
  EXPECT_FALSE(w->visible);
  EXPECT_EQ(w->scripts.back(), permission_restart_notification::kHideScript);
  EXPECT_EQ(app.events_named("permission-restart-notification-hide").size(), 1u);
}

TEST(PermissionRestartNotificationTest, HideBeforeCreationAndShowWithoutMonitor) {
  AuxApp app;
  ASSERT_TRUE(permission_restart_notification::hide(app));
  EXPECT_TRUE(app.emitted().empty());
  // Cleared after the hide, so that the show alone meets the missing monitor. As emitted() stays
  // empty to the end, it fails before it sends its event.
  app.monitor_list.clear();
  auto r = permission_restart_notification::show(app, "microphone");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No monitor available for the permission restart notification");
  EXPECT_TRUE(app.emitted().empty());
}

}  // namespace
}  // namespace app_lib
