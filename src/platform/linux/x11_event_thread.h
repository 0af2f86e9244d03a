#pragma once
// A thread that serves one X connection of its own: it reads the connection's events, runs the
// work its owner hands it (Xlib calls on that connection happen on this thread alone), and re-reads
// the keyboard mapping when the layout or the keyboard changes, then tells the owner.
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "base/result.h"
#include "platform/own_key_events.h"

namespace app_lib::platform::linux {

class X11EventThread {
 public:
  struct Handlers {
    std::function<void(XEvent&)> event;    // every event but the keyboard-change notices
    std::function<void()> keymap_changed;  // after the keyboard mapping was re-read
    // Job control (job_control.h): before the process stops, once the events read so far have been
    // handled, give back what holds the desktop; after it goes on, once the events that came while
    // it was stopped have been handled (stopped_meanwhile() true for each), take it back.
    std::function<void()> stopping;
    std::function<void()> continued;
  };

  // Opens $DISPLAY and asks for the keyboard-change notices; the thread starts with start().
  // Fails with the reason ("the X display cannot be opened", ...).
  static Result<std::unique_ptr<X11EventThread>> open();
  ~X11EventThread();

  // Before start() the owner's to set up; afterwards touched only through run().
  Display* display() const;
  // Whether the X keyboard extension answered (detectable key repeat needs it).
  bool has_xkb() const;

  void start(Handlers handlers);
  // Runs work on the thread and waits for its result; inline when called there. Fails once stopped.
  VoidResult run(std::function<VoidResult()> work);
  // In the event handler: whether this event came while the process was stopped by job control.
  bool stopped_meanwhile() const;
  // In the event handler: when the event stamped `time` happened, on the steady clock.
  std::chrono::steady_clock::time_point when(Time time) const;
  // Without waiting: makes a round trip to the server on the thread, and calls `done` there once
  // every event the server sent before its answer has been handled. Nothing once stopped.
  void after_round_trip(std::function<void()> done);
  // Adds this connection's reader of the paste's noted keys: a closed paste's notes are forgotten
  // once this thread has read all the server sent before a round trip begun after the close. The
  // owner removes the reader before the thread goes.
  std::size_t add_own_key_reader(const std::shared_ptr<OwnKeyEvents>& own);
  // Answers the work already queued, then ends the thread; no handler is called after it. Later
  // calls do nothing. From a handler (whose owner may then go) the thread ends once it returns.
  void stop();

 private:
  // What the loop touches. The thread holds it as well, so that it outlives an owner that goes
  // from inside a handler.
  struct Loop;
  explicit X11EventThread(std::shared_ptr<Loop> loop);

  std::shared_ptr<Loop> loop_;
  std::thread thread_;
  std::size_t job_watch_ = 0;
};

}  // namespace app_lib::platform::linux
