// The sizes a page may give its window: kept within the work area of the window's monitor and
// above a small minimum, before the window system sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "shell/plugins/core.h"
#include "shell/window_size.h"
#include "test_app.h"

using namespace app_lib;
using shell::clamp_window_size;

// Checks size limits at two levels: first the clamp function alone, with a table of requested
// sizes and work areas, then the `set_size` command sent through the window plugin to a test app
// with two monitors. The second test moves one window between cases, so the same request can give
// different sizes, and reads the result from the test window. It ends with a malformed size, which
// must come back as an error.
TEST(WindowSize, ClampedToTheWorkAreaAndTheMinimum) {
  // The top offset of 25 must not enter the result: the height limit is 875, not the bottom edge
  // at 900.
  const Rect work{0, 25, 1440, 875};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Infinity is not treated as a very large size: as a height it gives the minimum 150, while the
  // finite 1e300 as a width gives the work area's 1440.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Size requested;
    // Without a work area the upper limit is 3840 by 2160. With one smaller than the minimum, such
    // as 120 by 90, the minimum wins and the result is 200 by 150.
    std::optional<Rect> work_area;
    Size expected;
  } cases[] = {
      {"fits", {760, 640}, work, {760, 640}},
      {"exactly the work area", {1440, 875}, work, {1440, 875}},
      {"16384 square", {16384, 16384}, work, {1440, 875}},
      {"beyond any screen", {1e300, 9007199254740992.0}, work, {1440, 875}},
      {"one side too tall", {950, 5000}, work, {950, 875}},
      {"below the minimum", {10, 1}, work, {200, 150}},
      {"zero and negative", {0, -700}, work, {200, 150}},
      {"not finite", {nan, inf}, work, {200, 150}},
      {"work area smaller than the minimum", {1000, 1000}, Rect{0, 0, 120, 90}, {200, 150}},
      {"no monitor known", {16384, 16384}, std::nullopt, {3840, 2160}},
      {"no monitor, a normal size", {950, 700}, std::nullopt, {950, 700}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Size got = clamp_window_size(c.requested, c.work_area);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
}

TEST(WindowSize, SetSizeUsesTheWorkAreaOfTheWindowsMonitor) {
  test::TestApp app;
  // Both work areas are shorter than their monitors (875 of 900, 740 of 768), so clamping to the
  // full monitor would fail the cases below.
  app.monitor_list = {{"left", {0, 0, 1440, 900}, {0, 25, 1440, 875}, 1.0, true},
                      {"right", {1440, 0, 1024, 768}, {1440, 0, 1024, 740}, 1.0, false}};
  auto created = app.create_window(shell::WindowOptions{.label = "main", .width = 950, .height = 700});
  ASSERT_TRUE(created);
  auto window = app.test_window("main");
  auto plugin = shell::plugins::make_window_plugin();
  // The answer arrives through a callback that refers to the local promise; waiting on the future
  // keeps that promise alive until the callback has set it.
  auto set_size = [&](Json value) {
    std::promise<Result<Json>> answer;
    EXPECT_TRUE(plugin->handle(app, shell::Invocation{"set_size", {{"value", value}}, "main"},
                               [&](Result<Json> r) { answer.set_value(std::move(r)); }));
    return answer.get_future().get();
  };
  struct Case {
    const char* name;
    Point position;
    // The size may be tagged Logical or Physical, or be bare. Both scales are 1.0, so the tag does
    // not change the numbers.
    Json value;
    Size expected;
  } cases[] = {
      {"on the left monitor", {100, 100}, {{"Logical", {{"width", 16384}, {"height", 16384}}}}, {1440, 875}},
      {"on the right monitor", {1500, 10}, {{"Logical", {{"width", 16384}, {"height", 16384}}}}, {1024, 740}},
      {"off every monitor: the primary's", {-5000, -5000}, {{"width", 20000}, {"height", 600}}, {1440, 600}},
      {"a size that fits", {100, 100}, {{"Physical", {{"width", 760}, {"height", 640}}}}, {760, 640}},
      {"too small", {100, 100}, {{"Logical", {{"width", 1}, {"height", 1}}}}, {200, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the command, since the position picks the monitor: x 1500 lies in the right one,
    // which spans 1440 to 2464.
    window->position = c.position;
    ASSERT_EQ(set_size(c.value), Result<Json>(nullptr));
    EXPECT_EQ(window->size.width, c.expected.width);
    EXPECT_EQ(window->size.height, c.expected.height);
  }
  // One side that is not a number refuses the whole size, although the height of 10 alone would be
  // raised to 150.
  auto refused = set_size({{"Logical", {{"width", "wide"}, {"height", 10}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid args `value` for command `set_size`: expected a size");
}
