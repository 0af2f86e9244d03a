#pragma once
// The user's input source, owed after a put-back that did not go through (the input method
// framework did not answer in time, or refused): tried again on the main thread before each paste
// and diagnostics read, and for about a minute after the failure, until it is back or the user has
// chosen another source.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "clipboard/input_source_plan.h"

namespace app_lib::clipboard {

class OwedPutBack {
 public:
  // Main thread. Records what a failed put-back owes (an older debt stays: it holds the user's own
  // source) and tries it at once; answers whether it is still owed.
  bool owe(platform::InputSources& sources, const OwedInputSource& owed);
  // Main thread. Tries what is owed, if anything; answers whether something is still owed.
  bool settle(platform::InputSources& sources);
  std::optional<OwedInputSource> owed();
  // One run of retries at a time: false when one is running already.
  bool begin_retries();
  void end_retries();
  // Waits until no retries run, at most `guard`; answers whether none does.
  bool wait_for_retries(std::chrono::milliseconds guard);

 private:
  std::mutex mutex_;
  std::condition_variable retries_ended_;
  std::optional<OwedInputSource> owed_;
  bool retrying_ = false;
};

}  // namespace app_lib::clipboard
