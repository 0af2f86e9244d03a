#pragma once
// The user's input source, owed after a put-back that did not go through (the input method
// framework did not answer in time, or refused): tried again on the main thread before each paste
// and diagnostics read, and for about a minute after the failure, until it is back or the user has
// chosen another source.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "clipboard/input_source_plan.h"
#include "clipboard/paste.h"

namespace app_lib::clipboard {

class OwedPutBack {
 public:
  OwedPutBack() = default;
  OwedPutBack(const OwedPutBack&) = delete;
  OwedPutBack& operator=(const OwedPutBack&) = delete;
  // Stops the retries (see stop_retries).
  ~OwedPutBack();

  // Main thread. Records what a failed put-back owes (an older debt stays: it holds the user's own
  // source) and tries it at once; answers whether it is still owed.
  bool owe(platform::InputSourceSession& sources, const OwedInputSource& owed);
  // Main thread. Tries what is owed, if anything; answers whether something is still owed.
  bool settle(platform::InputSourceSession& sources);
  std::optional<OwedInputSource> owed();

  // Tries again at growing intervals on a thread of its own that only waits, unless retries run
  // already: `attempt` (which hands the try to the main thread) runs after each wait and answers
  // whether to go on; `stop` is requested when the retries are stopped.
  void retry(std::shared_ptr<PasteDelay> delay, std::function<bool(std::stop_token stop)> attempt);
  // Ends the retries, cutting their wait short, and waits for their thread; none start after it.
  // At exit, before the application they post to goes.
  void stop_retries();
  // Waits until no retries run, at most `guard`; answers whether none does.
  bool wait_for_retries(std::chrono::milliseconds guard);

 private:
  std::mutex mutex_;
  std::condition_variable retries_ended_;
  std::optional<OwedInputSource> owed_;
  bool retrying_ = false;
  bool stopped_ = false;
  std::jthread retries_;
};

}  // namespace app_lib::clipboard
