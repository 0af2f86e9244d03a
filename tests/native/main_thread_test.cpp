#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/main_thread.h"
#include "test_app.h"

using namespace app_lib;
using namespace std::chrono_literals;

TEST(MainThreadCall, RunsInlineOnTheMainThread) {
  test::TestApp app;
  auto value = shell::call_on_main<int>(app, [] { return 7; });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 7);
}

TEST(MainThreadCall, WaitsForTheLoopFromAnotherThread) {
  test::TestApp app;
  std::thread worker([&] {
    auto value = shell::call_on_main<int>(app, [] { return 42; }, 2000ms);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 42);
    app.stop_loop();
  });
  app.run_loop();
  worker.join();
}

TEST(MainThreadCall, TimesOutWithoutCancellingTheWork) {
  test::TestApp app;
  std::atomic<bool> ran = false;
  std::thread worker([&] {
    auto value = shell::call_on_main<int>(app, [&] { ran = true; return 1; }, 20ms);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), shell::MainThreadError::Timeout);
    app.stop_loop();
  });
  worker.join();
  app.run_loop();  // the late work still runs
  EXPECT_TRUE(ran);
}

TEST(MainThreadCall, ReportsALoopThatEnded) {
  test::TestApp app;
  app.close_loop();
  std::thread worker([&] {
    auto value = shell::call_on_main<int>(app, [] { return 1; }, 100ms);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), shell::MainThreadError::PostFailed);
  });
  worker.join();
}
