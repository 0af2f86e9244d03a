#include "platform/linux/x11_event_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include <X11/XKBlib.h>

#include "platform/linux/job_control.h"
#include "platform/linux/server_clock.h"
#include "platform/linux/x11_connection.h"

namespace app_lib::platform::linux {

struct X11EventThread::Loop {
  Loop(std::unique_ptr<Display, DisplayCloser> display, int wake_fd) : display(std::move(display)), wake_fd(wake_fd) {}
  ~Loop() { close(wake_fd); }

  void wake() {
    const std::uint64_t one = 1;
    (void)!write(wake_fd, &one, sizeof one);
  }
  void serve();
  void dispatch(XEvent& event);
  VoidResult run(std::function<VoidResult()> work);
  void job_stopping();
  void job_continued();

  // Declared first, so they are let go of last: whoever waits for the handlers to be released (the
  // owner a handler dropped) finds the connection closed already, with nothing left to reach a
  // server that may be gone by then.
  Handlers handlers;
  std::unique_ptr<Display, DisplayCloser> display;
  const int wake_fd;
  int xkb_event_base = -1;
  std::optional<ServerClock> clock;  // the thread's own once started

  std::mutex mutex;
  std::deque<std::function<void()>> requests;
  // The thread's own: called once the events read so far have been handled.
  std::deque<std::function<void()>> after_handled;
  std::atomic<bool> stopping = false;  // set under the mutex
  bool started = false;                // under the mutex
  std::atomic<std::thread::id> thread_id{};

  // The thread's own. While the process is stopped by job control, nothing is read; the events that
  // came meanwhile are handled first once it goes on.
  bool job_stopped = false;
  bool reading_stopped_time = false;
};

Result<std::unique_ptr<X11EventThread>> X11EventThread::open() {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return fail("the X display cannot be opened");
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return fail("no event descriptor");
  auto loop = std::make_shared<Loop>(std::move(display), wake_fd);
  Display* d = loop->display.get();
  int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(d, &opcode, &loop->xkb_event_base, &error, &major, &minor))
    XkbSelectEvents(d, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
  else
    loop->xkb_event_base = -1;
  return std::unique_ptr<X11EventThread>(new X11EventThread(std::move(loop)));
}

X11EventThread::X11EventThread(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}

X11EventThread::~X11EventThread() { stop(); }

Display* X11EventThread::display() const { return loop_->display.get(); }

bool X11EventThread::has_xkb() const { return loop_->xkb_event_base >= 0; }

void X11EventThread::start(Handlers handlers) {
  loop_->handlers = std::move(handlers);
  // The thread serves nothing before this is done (it takes the lock first): a handler that drops
  // the owner at the first event finds the thread and the job watch in place to end.
  std::lock_guard lock(loop_->mutex);
  loop_->started = true;
  // The steps hold the loop: a stop under way may call them once more after the owner has gone, and
  // they then find it stopping and do nothing.
  job_watch_ = watch_job_stops({[loop = loop_] { loop->job_stopping(); }, [loop = loop_] { loop->job_continued(); }});
  thread_ = std::thread([loop = loop_] {
    loop->thread_id = std::this_thread::get_id();
    // Read here, not on the caller's thread: its round trips hold up nobody's start.
    loop->clock = ServerClock::measure(loop->display.get());
    loop->serve();
  });
}

bool X11EventThread::stopped_meanwhile() const { return loop_->reading_stopped_time; }

std::chrono::steady_clock::time_point X11EventThread::when(Time time) const { return loop_->clock->when(time); }

VoidResult X11EventThread::run(std::function<VoidResult()> work) { return loop_->run(std::move(work)); }

void X11EventThread::Loop::job_stopping() {
  (void)run([this]() -> VoidResult {
    if (stopping) return {};
    // What came before the stop is handled as always, and answered.
    XSync(display.get(), False);
    while (!stopping && XEventsQueued(display.get(), QueuedAlready) > 0) {
      XEvent event;
      XNextEvent(display.get(), &event);
      dispatch(event);
    }
    if (stopping) return {};
    job_stopped = true;
    if (handlers.stopping) handlers.stopping();
    XSync(display.get(), False);
    return {};
  });
}

void X11EventThread::Loop::job_continued() {
  (void)run([this]() -> VoidResult {
    if (stopping || !job_stopped) return {};
    Display* d = display.get();
    // Everything the server sent until now came while the process was stopped.
    XSync(d, False);
    reading_stopped_time = true;
    for (int left = XEventsQueued(d, QueuedAlready); left > 0 && !stopping; --left) {
      XEvent event;
      XNextEvent(d, &event);
      dispatch(event);
    }
    reading_stopped_time = false;
    job_stopped = false;
    if (!stopping && handlers.continued) handlers.continued();
    XFlush(d);
    return {};
  });
}

VoidResult X11EventThread::Loop::run(std::function<VoidResult()> work) {
  if (std::this_thread::get_id() == thread_id.load()) return work();
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<VoidResult> result;
  };
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mutex);
    if (stopping || !started) return fail("the X event thread has stopped");
    requests.push_back([slot, &work] {
      auto result = work();
      std::lock_guard lock(slot->mutex);
      slot->result = std::move(result);
      slot->done.notify_all();
    });
  }
  wake();
  std::unique_lock lock(slot->mutex);
  slot->done.wait(lock, [&] { return slot->result.has_value(); });
  return std::move(*slot->result);
}

void X11EventThread::after_round_trip(std::function<void()> done) {
  {
    std::lock_guard lock(loop_->mutex);
    if (loop_->stopping || !loop_->started) return;
    loop_->requests.push_back([loop = loop_.get(), done = std::move(done)]() mutable {
      // The answer comes after every event sent before it, all of them in the queue then.
      XSync(loop->display.get(), False);
      loop->after_handled.push_back(std::move(done));
    });
  }
  loop_->wake();
}

std::size_t X11EventThread::add_own_key_reader(const std::shared_ptr<OwnKeyEvents>& own) {
  return own->add_reader([this, weak = std::weak_ptr(own)](std::size_t reader, std::uint64_t mark) {
    after_round_trip([own = weak.lock(), reader, mark] {
      if (own) own->retire(reader, mark);
    });
  });
}

void X11EventThread::stop() {
  {
    std::lock_guard lock(loop_->mutex);
    if (loop_->stopping) return;
    loop_->stopping = true;
  }
  if (job_watch_) unwatch_job_stops(job_watch_);
  loop_->wake();
  // A handler may drop the last owner; the thread cannot wait for itself, and keeps the loop's
  // share until it has returned.
  if (std::this_thread::get_id() == thread_.get_id())
    thread_.detach();
  else if (thread_.joinable())
    thread_.join();
}

void X11EventThread::Loop::serve() {
  Display* d = display.get();
  for (;;) {
    std::deque<std::function<void()>> work;
    bool stop = false;
    {
      std::lock_guard lock(mutex);
      work.swap(requests);
      stop = stopping;
    }
    for (auto& request : work) request();
    if (stop) {
      // Answer anything queued after the stop so no caller waits forever.
      std::lock_guard lock(mutex);
      for (auto& request : requests) request();
      requests.clear();
      return;
    }
    if (job_stopped) {
      // Only the work handed in, until the process goes on.
      pollfd wake_only{wake_fd, POLLIN, 0};
      if (poll(&wake_only, 1, -1) > 0) {
        std::uint64_t count = 0;
        (void)!read(wake_fd, &count, sizeof count);
      }
      continue;
    }
    while (!stopping && !job_stopped && XPending(d)) {
      XEvent event;
      XNextEvent(d, &event);
      dispatch(event);
    }
    if (stopping || job_stopped) continue;
    while (!after_handled.empty() && !stopping) {
      auto done = std::move(after_handled.front());
      after_handled.pop_front();
      done();
    }
    // Flushing reads what has arrived into the queue too: sleeping then would leave that event
    // waiting for the next bytes on the socket (the last key of a burst, for the user's next key).
    XFlush(d);
    if (XEventsQueued(d, QueuedAlready) > 0) continue;
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!read(wake_fd, &count, sizeof count);
    }
  }
}

void X11EventThread::Loop::dispatch(XEvent& event) {
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    if (event.xmapping.request != MappingPointer && handlers.keymap_changed) handlers.keymap_changed();
    return;
  }
  if (xkb_event_base >= 0 && event.type == xkb_event_base) {
    const auto* xkb = reinterpret_cast<const XkbAnyEvent*>(&event);
    if ((xkb->xkb_type == XkbNewKeyboardNotify || xkb->xkb_type == XkbMapNotify) && handlers.keymap_changed)
      handlers.keymap_changed();
    return;
  }
  if (handlers.event) handlers.event(event);
}

}  // namespace app_lib::platform::linux
