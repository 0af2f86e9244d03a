/*
 * Turns a main-thread failure into the error text handed to the caller, logging it as a warning
 * except when the event loop has ended, which returns early.
 */
#include "clipboard/main_thread_work.h"

#include <fmt/format.h>

#include "base/logging.h"

namespace app_lib::clipboard {

std::string main_thread_failure_text(shell::MainThreadError error, std::chrono::milliseconds timeout) {
  std::string text;
  switch (error) {
    case shell::MainThreadError::Timeout:
      // The constant must stay at the start, as the page recognises a time-out by it. A 2000 ms
      // limit ends the text with "after 2000ms".
      text = fmt::format("{} after {}ms", kPasteWorkTimedOut, timeout.count());
      break;
    case shell::MainThreadError::Disconnected:
      text = "Failed to receive a main-thread paste result: channel disconnected";
      break;
    case shell::MainThreadError::PostFailed:
      // The event loop has ended; nothing will run the work.
      return "Failed to hand paste work to the main thread: the event loop has ended";
  }
  logging::warn("app_lib::clipboard", "{}", text);
  return text;
}

}  // namespace app_lib::clipboard
