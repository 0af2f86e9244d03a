// The X11 frontmost reader against a real X server of its own (Xvfb): it follows the root's
// _NET_ACTIVE_WINDOW through the property changes it watches, also while it answers from the
// description it already read.
// GoogleTest first: the X11 headers define macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/linux/frontmost.h"

namespace {

using app_lib::platform::Frontmost;

class X11Frontmost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    server_ = ::fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      ::close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    if (const char* old = std::getenv("DISPLAY")) saved_display_ = old;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    root_ = DefaultRootWindow(display_);
    active_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  }

  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    if (saved_display_) ::setenv("DISPLAY", saved_display_->c_str(), 1);
    else ::unsetenv("DISPLAY");
  }

  // A window as an application maps it: its process and its class.
  Window window(const char* wm_class) {
    Window w = XCreateSimpleWindow(display_, root_, 0, 0, 10, 10, 0, 0, 0);
    long pid = ::getpid();
    XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XClassHint hint{const_cast<char*>("instance"), const_cast<char*>(wm_class)};
    XSetClassHint(display_, w, &hint);
    XSync(display_, False);
    return w;
  }

  // What a window manager does when the focus moves.
  void activate(Window w) {
    long value = static_cast<long>(w);
    XChangeProperty(display_, root_, active_, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value),
                    1);
    XSync(display_, False);
  }

  // The reader's answer once the server's change notice has reached it (at most 20 s, a bound for a
  // busy machine).
  static std::string front_class(Frontmost& reader, const std::string& expected) {
    std::string seen = "(none)";
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
      auto app = reader.frontmost();
      seen = app ? app->wm_class : "(none)";
      if (seen == expected) break;
    }
    return seen;
  }

  pid_t server_ = -1;
  std::optional<std::string> saved_display_;
  Display* display_ = nullptr;
  Window root_ = None;
  Atom active_ = None;
};

TEST_F(X11Frontmost, FollowsEveryChangeOfTheActiveWindow) {
  Window alpha = window("Alpha"), beta = window("Beta");
  auto reader = app_lib::platform::linux::make_frontmost();
  EXPECT_FALSE(reader->frontmost()) << "no active window yet";

  activate(alpha);
  EXPECT_EQ(front_class(*reader, "Alpha"), "Alpha");
  auto first = reader->frontmost();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pid, ::getpid());
  EXPECT_EQ(first->window, alpha);

  // While Alpha stays in front its description is kept; the change notice still brings Beta in.
  for (const auto& [w, name] : {std::pair{beta, "Beta"}, std::pair{alpha, "Alpha"}, std::pair{beta, "Beta"}}) {
    activate(w);
    EXPECT_EQ(front_class(*reader, name), name);
  }

  // The window manager clears the property when nothing has the focus.
  XDeleteProperty(display_, root_, active_);
  XSync(display_, False);
  EXPECT_EQ(front_class(*reader, "(none)"), "(none)");
}

}  // namespace
