#pragma once
// Paste work that must run on the main thread (clipboard, input sources, activation), handed over
// from the paste's own thread with a bounded wait for its one answer.
#include <chrono>
#include <functional>
#include <string>

#include "shell/app.h"
#include "shell/main_thread.h"

namespace app_lib::clipboard {

inline constexpr std::chrono::milliseconds kMainThreadStepTimeout{2000};
inline constexpr std::chrono::milliseconds kClipboardCopyTimeout{10000};

// The text for a main-thread answer that did not arrive (logged at warn level).
std::string main_thread_failure_text(shell::MainThreadError error, std::chrono::milliseconds timeout);

template <class T>
Result<T> run_on_main_thread_with_timeout(shell::AppHandle& app, std::chrono::milliseconds timeout,
                                          std::function<Result<T>()> work) {
  auto reply = shell::call_on_main<Result<T>>(app, std::move(work), timeout);
  if (!reply) return fail(main_thread_failure_text(reply.error(), timeout));
  return std::move(*reply);
}

}  // namespace app_lib::clipboard
