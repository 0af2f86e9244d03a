#pragma once
// A thread that serves one X connection of its own: it reads the connection's events, runs the
// work its owner hands it (Xlib calls on that connection happen on this thread alone), and re-reads
// the keyboard mapping when the layout or the keyboard changes, then tells the owner.
#include <X11/Xlib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/result.h"
#include "platform/linux/x11_connection.h"

namespace app_lib::platform::linux {

class X11EventThread {
 public:
  struct Handlers {
    std::function<void(XEvent&)> event;    // every event but the keyboard-change notices
    std::function<void()> keymap_changed;  // after the keyboard mapping was re-read
  };

  // Opens $DISPLAY and asks for the keyboard-change notices; the thread starts with start().
  // Fails with the reason ("the X display cannot be opened", ...).
  static Result<std::unique_ptr<X11EventThread>> open();
  ~X11EventThread();

  // Before start() the owner's to set up; afterwards touched only through run().
  Display* display() const { return display_.get(); }
  // Whether the X keyboard extension answered (detectable key repeat needs it).
  bool has_xkb() const { return xkb_event_base_ >= 0; }

  void start(Handlers handlers);
  // Runs work on the thread and waits for its result; inline when called there. Fails once stopped.
  VoidResult run(std::function<VoidResult()> work);
  // Answers the work already queued, then ends the thread. Later calls do nothing.
  void stop();

 private:
  X11EventThread(std::unique_ptr<Display, DisplayCloser> display, int wake_fd);
  void loop();
  void wake();

  std::unique_ptr<Display, DisplayCloser> display_;
  int wake_fd_;
  int xkb_event_base_ = -1;
  Handlers handlers_;

  std::mutex mutex_;
  std::deque<std::function<void()>> requests_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace app_lib::platform::linux
