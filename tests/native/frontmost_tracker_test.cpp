/*
 * Plays simulated front applications to the code that remembers the last application other than
 * ourselves. The first test sends a sequence of them through one cell and checks what it holds
 * after each update. The second pairs a front application with a stored one and checks whether
 * reactivation is attempted.
 */
#include <gtest/gtest.h>

#include "clipboard/frontmost_tracker.h"
#include "platform/sim/frontmost.h"

using namespace app_lib;
using namespace app_lib::clipboard;

TEST(FrontmostTracker, RecordsOnlyOtherApplications) {
  struct Step {
    std::optional<platform::FrontmostApp> front;
    std::optional<TrackedApp> tracked_after;
  };
  // The steps share one cell, so their order matters: pid 0 and the system events id leave it
  // empty, pid 200 is stored, our own pid 100 then leaves 200 in place, and 201 replaces it.
  const std::vector<Step> steps{
      {std::nullopt, std::nullopt},
      {platform::FrontmostApp{100, 1, "com.vumo.voice", "", "", {}}, std::nullopt},  // ourselves
      {platform::FrontmostApp{0, 2, "Nameless", "", "", {}}, std::nullopt},
      {platform::FrontmostApp{300, 3, "com.apple.systemevents", "", "", {}}, std::nullopt},
      {platform::FrontmostApp{200, 4, "", "", "", {}}, TrackedApp{200, 4}},  // no id still counts
      {platform::FrontmostApp{100, 1, "com.vumo.voice", "", "", {}}, TrackedApp{200, 4}},
      {platform::FrontmostApp{201, 5, "Editor", "", "", {}}, TrackedApp{201, 5}},
  };
  platform::sim::Timeline timeline;
  platform::sim::Frontmost frontmost(timeline);
  FrontmostCell cell;
  for (const auto& step : steps) {
    frontmost.app = step.front;
    update_tracked_frontmost_pid(frontmost, cell);
    EXPECT_EQ(cell.read(), step.tracked_after);
  }
}

TEST(FrontmostTracker, ReactivationRules) {
  struct Case {
    std::string name;
    std::optional<platform::FrontmostApp> front;
    std::optional<TrackedApp> tracked;
    bool activates;
  };
  const std::vector<Case> cases{
      {"usable front app", platform::FrontmostApp{200, 4, "Editor", "", "", {}}, TrackedApp{201, 5}, false},
      {"we are in front", platform::FrontmostApp{100, 1, "com.vumo.voice", "", "", {}}, TrackedApp{201, 5}, true},
      {"nothing in front", std::nullopt, TrackedApp{201, 5}, true},
      {"nothing tracked", std::nullopt, std::nullopt, false},
      {"tracked is ourselves", std::nullopt, TrackedApp{100, 1}, false},
  };
  for (const auto& c : cases) {
    platform::sim::Timeline timeline;
    platform::sim::Frontmost frontmost(timeline);
    frontmost.app = c.front;
    FrontmostCell cell;
    // A row without a tracked application leaves the cell empty, and then nothing is activated
    // even with nothing in front.
    if (c.tracked) cell.store(*c.tracked);
    reactivate_last_external_application(frontmost, cell);
    EXPECT_EQ(!frontmost.activated.empty(), c.activates) << c.name;
  }
}
