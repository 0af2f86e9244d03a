/*
 * Runs the setup step and the window event handler against a test app that records its windows and
 * can be told to fail one by label. Setup creates windows in a fixed order and passes on the first
 * error, so the windows present afterwards show where it stopped. The handler answers through the
 * event's prevent_close flag and the window's visibility.
 */
#include <gtest/gtest.h>

#include "lib/setup.h"
#include "test_app.h"

using namespace app_lib;

TEST(SetupStep, StopsAtTheFirstWindowThatFails) {
  test::TestApp app;
  app.fail_window_label = "escape-cancel-notification";
  auto result = setup_step(app);
  ASSERT_FALSE(result);
  EXPECT_EQ(setup_failure_message(result.error()),
            "Failed to setup app: error encountered during setup hook: " + result.error());
  EXPECT_NE(app.get_window("recording-overlay"), nullptr);
  // These two come after the failing window in the setup order, so they must never have been
  // created.
  EXPECT_EQ(app.get_window("permission-restart-notification"), nullptr);
  EXPECT_EQ(app.get_window("transcription-notification"), nullptr);
}

TEST(WindowEvents, ClosingMainHidesItAndOtherWindowsAreLeftAlone) {
  test::TestApp app;
  // The cast gives access to the test window's visible flag.
  auto main = std::static_pointer_cast<test::TestWindow>(*app.create_window({.label = "main"}));
  auto other = std::static_pointer_cast<test::TestWindow>(*app.create_window({.label = "recording-overlay"}));
  main->visible = true;
  other->visible = true;

  shell::WindowEvent close{shell::WindowEventKind::CloseRequested};
  handle_window_event(app, *other, close);
  EXPECT_FALSE(close.prevent_close);
  EXPECT_TRUE(other->visible);

  shell::WindowEvent focus{shell::WindowEventKind::Focused};
  handle_window_event(app, *main, focus);
  EXPECT_FALSE(focus.prevent_close);
  EXPECT_TRUE(main->visible);

  shell::WindowEvent main_close{shell::WindowEventKind::CloseRequested};
  handle_window_event(app, *main, main_close);
  // Both halves matter: without prevent_close the main window would go away instead of being
  // hidden.
  EXPECT_TRUE(main_close.prevent_close);
  EXPECT_FALSE(main->visible);
}
