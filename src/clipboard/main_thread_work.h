#pragma once
// Paste work that must run on the main thread (clipboard, input sources, activation), handed over
// from the paste's own thread with a bounded wait for its one answer.
#include <chrono>
#include <functional>
#include <memory>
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
  auto slot = std::make_shared<shell::ReplySlot<Result<T>>>();
  auto replier = std::make_shared<shell::Replier<Result<T>>>(slot);
  auto posted = app.post_to_main([replier, start = std::move(start)]() mutable {
    start([replier](Result<T> result) { replier->answer(std::move(result)); });
  });
  replier.reset();
  if (!posted) return fail(main_thread_failure_text(shell::MainThreadError::PostFailed, timeout));
  auto reply = slot->wait(timeout);
  if (!reply) return fail(main_thread_failure_text(reply.error(), timeout));
  return std::move(*reply);
}

}  // namespace app_lib::clipboard
