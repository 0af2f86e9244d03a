// gtest first: Xlib's None macro would break its headers.
#include <gtest/gtest.h>

#include <thread>

#include "platform/linux/server_clock.h"
#include "xvfb.h"
#include <X11/Xatom.h>

using namespace app_lib::platform::linux;
using namespace std::chrono_literals;

namespace {

using Local = ServerClock::Local;

TEST(ServerClock, PutsStampsOnTheLocalClockNeverLaterThanTheirReading) {
  // A made-up local time keeps these cases independent of the real clock.
  const Local t{std::chrono::hours(1)};
  struct Read {
    Time stamp;
    Local now, expected;
  };
  struct Case {
    const char* name;
    Time base;
    std::vector<Read> reads;
  };
  // Local time is t plus the stamp's distance from base, in milliseconds: 1500 - 1000 gives t +
  // 500ms. In the corrected case 1700 would give t + 700ms, after its reading at t + 600ms, so the
  // clock moves back by 100ms and 1650 then gives t + 550ms. Across the wrap the distance is 256 +
  // 100 = 356.
  const std::vector<Case> cases{
      {"read late", 1000, {{1500, t + 600ms, t + 500ms}}},
      // A stamp later than its reading moves the reading: the server's clock ran ahead of it.
      {"corrected", 1000, {{1700, t + 600ms, t + 600ms}, {1650, t + 700ms, t + 550ms}}},
      {"across the 32-bit wrap", 0xFFFFFF00, {{100, t + 1000ms, t + 356ms}}},
      {"an event from before the reading", 5000, {{4000, t, t - 1000ms}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One clock serves all reads of a case, because a correction made by one read must carry over
    // to the next.
    ServerClock clock(c.base, t, t);
    for (const auto& read : c.reads) EXPECT_EQ(clock.when(read.stamp, read.now), read.expected);
  }
}

// The server's own stamp of an event read well after it came tells when it came.
TEST(ServerClock, AnEventReadLateKeepsTheTimeItCame) {
  app_lib::test::Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  ServerClock clock = ServerClock::measure(display);

  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly,
                                      CopyFromParent, CWEventMask, &attributes);
  const Local before = std::chrono::steady_clock::now();
  // Writing an empty value still makes the server send a PropertyNotify with its own time stamp.
  XChangeProperty(display, window, XA_STRING, XA_STRING, 8, PropModeReplace, nullptr, 0);
  // Waits until the server has handled the change, so its stamp falls between before and after and
  // the event is already queued for the check below, which does not wait.
  XSync(display, False);
  const Local after = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(300ms);
  XEvent event;
  ASSERT_TRUE(XCheckTypedWindowEvent(display, window, PropertyNotify, &event));
  const Local read = std::chrono::steady_clock::now();
  const Local came = clock.when(event.xproperty.time, read);
  EXPECT_GE(came, before - clock.uncertainty());
  EXPECT_LE(came, after + clock.uncertainty());
  // Had the clock answered with the time of reading, this difference would be near zero.
  EXPECT_GE(read - came, 300ms - clock.uncertainty());
  XCloseDisplay(display);
}

}  // namespace
