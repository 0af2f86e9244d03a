#include "clipboard/owed_put_back.h"

#include "base/logging.h"

namespace app_lib::clipboard {

bool OwedPutBack::owe(platform::InputSourceSession& sources, const OwedInputSource& owed) {
  {
    std::lock_guard lock(mutex_);
    if (!owed_) owed_ = owed;
  }
  if (!settle(sources)) return false;
  logging::info("app_lib::clipboard", "Keyboard input source {} not put back yet: tried again once the input method answers",
                owed.previous_id);
  return true;
}

bool OwedPutBack::settle(platform::InputSourceSession& sources) {
  auto owed = this->owed();
  if (!owed) return false;
  auto outcome = put_back_owed_input_source(sources, *owed);
  if (outcome == OwedOutcome::StillOwed) return true;
  if (outcome == OwedOutcome::Back) {
    logging::info("app_lib::clipboard", "Keyboard input source {} is back", owed->previous_id);
  } else {
    logging::info("app_lib::clipboard", "Keyboard input source {} not put back: another source was chosen since, or it is gone",
                  owed->previous_id);
  }
  std::lock_guard lock(mutex_);
  owed_.reset();
  return false;
}

std::optional<OwedInputSource> OwedPutBack::owed() {
  std::lock_guard lock(mutex_);
  return owed_;
}

namespace {
constexpr std::chrono::milliseconds kRetryFirst{250};
constexpr std::chrono::milliseconds kRetryLast{32000};
}  // namespace

OwedPutBack::~OwedPutBack() { stop_retries(); }

void OwedPutBack::retry(std::shared_ptr<PasteDelay> delay, std::function<bool(std::stop_token stop)> attempt) {
  std::jthread ended;  // joined once the lock is let go
  std::lock_guard lock(mutex_);
  if (retrying_ || stopped_) return;
  retrying_ = true;
  // The last run's thread has done its work; only its end may still be under way.
  ended = std::move(retries_);
  retries_ = std::jthread([this, delay = std::move(delay), attempt = std::move(attempt)](std::stop_token stop) {
    for (auto wait = kRetryFirst; wait <= kRetryLast; wait *= 2) {
      if (!delay->sleep_unless_stopped(wait, stop) || !attempt(stop)) break;
    }
    {
      std::lock_guard done(mutex_);
      retrying_ = false;
    }
    retries_ended_.notify_all();
  });
}

void OwedPutBack::stop_retries() {
  std::jthread retries;  // joined on the way out, outside the lock its thread ends under
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    retries = std::move(retries_);
  }
  // Its wait ends at once, also one for the main thread's answer to a try.
  retries.request_stop();
}

bool OwedPutBack::wait_for_retries(std::chrono::milliseconds guard) {
  std::unique_lock lock(mutex_);
  return retries_ended_.wait_for(lock, guard, [&] { return !retrying_; });
}

}  // namespace app_lib::clipboard
