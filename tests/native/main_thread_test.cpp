#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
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

// A waiter told to stop (a thread ending at exit) stops waiting for a loop that no longer runs its
// work, without waiting out its time-out; the work still runs should the loop reach it.
TEST(MainThreadCall, AStopRequestEndsTheWait) {
  test::TestApp app;
  std::atomic<bool> ran = false;
  std::stop_source stop;
  std::thread worker([&] {
    // The guard only ends a wait that the stop did not.
    auto value = shell::call_on_main<int>(app, [&] { ran = true; return 1; }, 60s, stop.get_token());
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), shell::MainThreadError::Disconnected);
  });
  // Stopped before or during the wait: either way the loop never answered.
  stop.request_stop();
  worker.join();
  app.stop_loop();
  app.run_loop();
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
