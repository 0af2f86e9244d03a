// Where the four auxiliary windows go: bottom-centre of the monitor under the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aux_window/aux_window.h"
#include "test_app.h"

namespace app_lib::aux_window {
namespace {

// The monitor is given in physical pixels and the expected point in logical ones, so each row
// covers both the division by scale and the centring that follows it.
struct PlaceCase {
  const AuxWindowDefinition* definition;
  PhysicalMonitor monitor;
  shell::Point expected;
};

// Worked through for the overlay on the first monitor: 3024 x 1964 at scale 2 becomes 1512 x 982,
// so x = (1512 - 340) / 2 = 586 and y = 982 - 138 = 844. The rows at scale 1 keep the same
// distances from the bottom, which shows that the offsets are logical and do not grow with the
// scale.
TEST(PlacementTest, BottomCentreAtScaleOneAndTwo) {
  const PhysicalMonitor retina{0, 0, 3024, 1964, 2.0};
  const PhysicalMonitor plain{0, 0, 1440, 900, 1.0};
  // A monitor that does not start at 0 shows that its origin is added after centring: 1920 + (1920
  // - 340) / 2 = 1920 + 790.
  const PhysicalMonitor right_of{1920, 0, 1920, 1080, 1.0};
  const PlaceCase cases[] = {
      {&kRecordingOverlay, retina, {586, 844}},
      {&kTranscriptionNotification, retina, {531, 834}},
      {&kPermissionRestartNotification, retina, {576, 822}},
      {&kEscapeCancelNotification, retina, {558, 852}},
      {&kRecordingOverlay, plain, {550, 762}},
      {&kTranscriptionNotification, plain, {495, 752}},
      {&kPermissionRestartNotification, plain, {540, 740}},
      {&kEscapeCancelNotification, plain, {522, 770}},
      {&kRecordingOverlay, right_of, {1920 + 790, 942}},
  };
  for (const auto& c : cases) {
    auto p = place_on(to_logical(c.monitor), *c.definition);
    EXPECT_DOUBLE_EQ(p.x, c.expected.x) << c.definition->label << " at scale " << c.monitor.scale;
    EXPECT_DOUBLE_EQ(p.y, c.expected.y) << c.definition->label << " at scale " << c.monitor.scale;
  }
}

// The overlay's window reaches the monitor's bottom (its pill 28 above it), and the Escape note's
// window ends above where the pill's 40 points begin.
TEST(PlacementTest, OverlayReachesTheBottomAndTheEscapeNoteEndsAboveThePill) {
  const LogicalMonitor monitor{0, 0, 1440, 900};
  auto overlay = place_on(monitor, kRecordingOverlay);
  EXPECT_DOUBLE_EQ(overlay.y + kRecordingOverlay.height, 900);
  auto note = place_on(monitor, kEscapeCancelNotification);
  // On this monitor the note must end at 832 or higher up: 900 less the 28 gap and the pill's 40.
  // A taller note, or a smaller offset from the bottom, would cover the pill.
  EXPECT_LE(note.y + kEscapeCancelNotification.height, 900 - 28 - 40);
}

// Halves move away from zero on both sides: 3025 / 2 = 1512.5 gives 1513, and -3 / 2 = -1.5 gives
// -2. At scale 0.5 the smallest x and the largest width double past their types and stay at the
// limit instead of wrapping, while a result that is not a number becomes 0.
TEST(PlacementTest, LogicalValuesRoundHalfAwayFromZeroAndSaturate) {
  struct Case {
    PhysicalMonitor in;
    LogicalMonitor out;
  } cases[] = {
      {{0, 0, 3024, 1964, 2.0}, {0, 0, 1512, 982}},
      {{0, 0, 3025, 1964, 2.0}, {0, 0, 1513, 982}},
      {{-1, -3, 10, 10, 2.0}, {-1, -2, 5, 5}},
      {{std::numeric_limits<std::int32_t>::min(), 0, 4294967295u, 1, 0.5},
       {std::numeric_limits<std::int32_t>::min(), 0, 4294967295u, 2}},
      {{0, 0, 0, 0, 0.0}, {0, 0, 0, 0}},  // 0 / 0 is not a number
  };
  for (const auto& c : cases) {
    auto l = to_logical(c.in);
    EXPECT_EQ(l.x, c.out.x);
    EXPECT_EQ(l.y, c.out.y);
    EXPECT_EQ(l.width, c.out.width);
    EXPECT_EQ(l.height, c.out.height);
  }
}

TEST(PlacementTest, EscapeNoteNeverAboveTheMonitorTopAndNarrowMonitorIsNotClamped) {
  // The note's usual top is 130 above the monitor's bottom, here 140 - 130 = 10, which lies above
  // the monitor's own top at 40, so the top wins.
  auto p = place_on(LogicalMonitor{0, 40, 800, 100}, kEscapeCancelNotification);
  EXPECT_DOUBLE_EQ(p.y, 40);
  auto narrow = place_on(LogicalMonitor{0, 0, 300, 600}, kTranscriptionNotification);
  // A window wider than its monitor stays centred and hangs over both sides equally: (300 - 450) /
  // 2 = -75.
  EXPECT_DOUBLE_EQ(narrow.x, -75);
}

TEST(PlacementTest, MonitorUnderThePointerElsePrimaryElseTheShellsError) {
  test::TestApp app;
  app.monitor_list = {{"left", {0, 0, 1440, 900}, {}, 1.0, true}, {"right", {1440, 0, 1280, 800}, {}, 2.0, false}};
  struct Case {
    std::optional<shell::Point> cursor;
    const char* monitor;
  } cases[] = {
      {shell::Point{1500, 100}, "right"},
      {shell::Point{100, 100}, "left"},
      {shell::Point{5000, 5000}, "left"},  // on no monitor: the primary, not the nearest
  };
  for (const auto& c : cases) {
    app.cursor = c.cursor;
    auto m = placement_monitor(app, kRecordingOverlay);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, c.monitor);
  }
  // A pointer that cannot be read is no reason to pick the primary monitor.
  app.cursor = std::nullopt;
  // The shell's error has to come through unchanged, whichever window is being placed.
  for (const auto* definition : {&kRecordingOverlay, &kEscapeCancelNotification}) {
    auto p = compute_placement(app, *definition);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), "pointer query failed");
  }
  app.cursor = shell::Point{1500, 100};
  auto p = compute_placement(app, kRecordingOverlay);
  ASSERT_TRUE(p);
  // The result carries the monitor in physical pixels, 1440 * 2 = 2880 and 1280 * 2 = 2560, next
  // to a position in logical ones. Mixing the two would put the window off by the scale.
  EXPECT_EQ(p->physical.x, 2880);
  EXPECT_EQ(p->physical.width, 2560u);
  EXPECT_DOUBLE_EQ(p->position.x, 1440 + (1280 - 340) / 2.0);
  EXPECT_DOUBLE_EQ(p->position.y, 800 - 110 - 28);
}

// With no monitors there is no primary to fall back on, so the error is the text held in the
// window's own definition.
TEST(PlacementTest, NoMonitorGivesEachWindowsOwnText) {
  test::TestApp app;
  app.monitor_list.clear();
  for (const auto* definition :
       {&kRecordingOverlay, &kTranscriptionNotification, &kPermissionRestartNotification, &kEscapeCancelNotification}) {
    auto p = compute_placement(app, *definition);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), definition->no_monitor_text);
  }
}

}  // namespace
}  // namespace app_lib::aux_window
