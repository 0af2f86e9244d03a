/*
 * Runs the start step on an in-memory app with one window to create, making the window or the
 * setup hook fail in turn, and checks the returned error and what had happened by then.
 */
#include <gtest/gtest.h>

#include "shell/start_step.h"
#include "test_app.h"

using namespace app_lib;

TEST(StartStep, MainWindowFailureIsARunFailureAndSetupFailureTheSetupHooks) {
  struct Case {
    const char* name;
    const char* failing_window;
    bool setup_fails;
    std::optional<std::string> error;
    bool setup_ran;
  } cases[] = {
      {"both succeed", "", false, std::nullopt, true},
      {"no main window", "main", false, "failed to create window main", false},
      {"setup fails", "", true, "error encountered during setup hook: tray refused", true},
  };
  for (const auto& c : cases) {
    test::TestApp app;
    app.fail_window_label = c.failing_window;
    bool setup_ran = false;
    auto setup = [&](shell::AppHandle&) -> VoidResult {
      setup_ran = true;
      if (c.setup_fails) return fail("tray refused");
      return {};
    };
    EXPECT_EQ(shell::run_start_step(app, {.label = "main"}, setup), c.error) << c.name;
    EXPECT_EQ(setup_ran, c.setup_ran) << c.name;
    // A failing hook leaves the window in place; it is missing only when its creation was refused.
    EXPECT_EQ(app.get_window("main") != nullptr, std::string(c.failing_window) != "main") << c.name;
  }
}
