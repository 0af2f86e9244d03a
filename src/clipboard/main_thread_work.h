#pragma once
// Paste work that must run on the main thread (clipboard, input sources, activation), handed over
// from the paste's own thread with a bounded wait for its one answer.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/main_thread.h"

namespace app_lib::clipboard {

inline constexpr std::chrono::milliseconds kMainThreadStepTimeout{2000};
inline constexpr std::chrono::milliseconds kClipboardCopyTimeout{10000};

// The start of the time-out's text; the page tells a paste that may have reached the clipboard by it.
inline constexpr std::string_view kPasteWorkTimedOut = "Timed out waiting for main-thread paste work";

// The text for a main-thread answer that did not arrive (logged at warn level).
std::string main_thread_failure_text(shell::MainThreadError error, std::chrono::milliseconds timeout);

template <class T>
Result<T> run_on_main_thread_with_timeout(shell::AppHandle& app, std::chrono::milliseconds timeout,
                                          std::function<Result<T>()> work) {
  auto reply = shell::call_on_main<Result<T>>(app, std::move(work), timeout);
  if (!reply) return fail(main_thread_failure_text(reply.error(), timeout));
  return std::move(*reply);
}

// Main-thread work that answers later: `start` runs on the main thread, returns at once, and calls
// the reply it is given once, when its answer has come. The main thread never waits for it.
template <class T>
Result<T> run_on_main_thread_with_reply(shell::AppHandle& app, std::chrono::milliseconds timeout,
                                        std::function<void(std::function<void(Result<T>)>)> start) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Result<T>> value;
    bool dropped = false;
  };
  // Marks the slot dropped once no reply can come any more (the work let go of it unanswered).
  struct Replier {
    std::shared_ptr<Slot> slot;
    void answer(Result<T> result) {
      std::lock_guard lock(slot->mutex);
      if (!slot->value) slot->value.emplace(std::move(result));
      slot->ready.notify_all();
    }
    ~Replier() {
      std::lock_guard lock(slot->mutex);
      if (!slot->value) slot->dropped = true;
      slot->ready.notify_all();
    }
  };
  auto slot = std::make_shared<Slot>();
  auto replier = std::make_shared<Replier>();
  replier->slot = slot;
  auto posted = app.post_to_main([replier, start = std::move(start)]() mutable {
    start([replier](Result<T> result) { replier->answer(std::move(result)); });
  });
  replier.reset();
  if (!posted) return fail(main_thread_failure_text(shell::MainThreadError::PostFailed, timeout));

  std::unique_lock lock(slot->mutex);
  if (!slot->ready.wait_for(lock, timeout, [&] { return slot->value.has_value() || slot->dropped; })) {
    lock.unlock();
    return fail(main_thread_failure_text(shell::MainThreadError::Timeout, timeout));
  }
  if (!slot->value) {
    lock.unlock();
    return fail(main_thread_failure_text(shell::MainThreadError::Disconnected, timeout));
  }
  return std::move(*slot->value);
}

}  // namespace app_lib::clipboard
