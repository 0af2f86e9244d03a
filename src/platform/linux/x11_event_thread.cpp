#include "platform/linux/x11_event_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <optional>

#include <X11/XKBlib.h>

namespace app_lib::platform::linux {

Result<std::unique_ptr<X11EventThread>> X11EventThread::open() {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return fail("the X display cannot be opened");
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return fail("no event descriptor");
  return std::unique_ptr<X11EventThread>(new X11EventThread(std::move(display), wake_fd));
}

X11EventThread::X11EventThread(std::unique_ptr<Display, DisplayCloser> display, int wake_fd)
    : display_(std::move(display)), wake_fd_(wake_fd) {
  int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(display_.get(), &opcode, &xkb_event_base_, &error, &major, &minor))
    XkbSelectEvents(display_.get(), XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
  else
    xkb_event_base_ = -1;
}

X11EventThread::~X11EventThread() {
  stop();
  close(wake_fd_);
}

void X11EventThread::start(Handlers handlers) {
  handlers_ = std::move(handlers);
  thread_ = std::thread([this] { loop(); });
}

VoidResult X11EventThread::run(std::function<VoidResult()> work) {
  if (std::this_thread::get_id() == thread_.get_id()) return work();
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<VoidResult> result;
  };
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || !thread_.joinable()) return fail("the X event thread has stopped");
    requests_.push_back([slot, &work] {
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

void X11EventThread::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake();
  // A handler may drop the last owner; the thread cannot wait for itself.
  if (std::this_thread::get_id() == thread_.get_id())
    thread_.detach();
  else if (thread_.joinable())
    thread_.join();
}

void X11EventThread::wake() {
  const std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

void X11EventThread::loop() {
  Display* display = display_.get();
  for (;;) {
    std::deque<std::function<void()>> work;
    bool stop = false;
    {
      std::lock_guard lock(mutex_);
      work.swap(requests_);
      stop = stopping_;
    }
    for (auto& request : work) request();
    if (stop) {
      // Answer anything queued after the stop so no caller waits forever.
      std::lock_guard lock(mutex_);
      for (auto& request : requests_) request();
      requests_.clear();
      return;
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request != MappingPointer && handlers_.keymap_changed) handlers_.keymap_changed();
        continue;
      }
      if (xkb_event_base_ >= 0 && event.type == xkb_event_base_) {
        const auto* xkb = reinterpret_cast<const XkbAnyEvent*>(&event);
        if ((xkb->xkb_type == XkbNewKeyboardNotify || xkb->xkb_type == XkbMapNotify) && handlers_.keymap_changed)
          handlers_.keymap_changed();
        continue;
      }
      if (handlers_.event) handlers_.event(event);
    }
    XFlush(display);
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!read(wake_fd_, &count, sizeof count);
    }
  }
}

}  // namespace app_lib::platform::linux
