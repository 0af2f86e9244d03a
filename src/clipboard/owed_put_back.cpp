#include "clipboard/owed_put_back.h"

#include "base/logging.h"

namespace app_lib::clipboard {

bool OwedPutBack::owe(platform::InputSources& sources, const OwedInputSource& owed) {
  {
    std::lock_guard lock(mutex_);
    if (!owed_) owed_ = owed;
  }
  if (!settle(sources)) return false;
  logging::info("app_lib::clipboard", "Keyboard input source {} not put back yet: tried again once the input method answers",
                owed.previous_id);
  return true;
}

bool OwedPutBack::settle(platform::InputSources& sources) {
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

bool OwedPutBack::begin_retries() {
  std::lock_guard lock(mutex_);
  if (retrying_) return false;
  retrying_ = true;
  return true;
}

void OwedPutBack::end_retries() {
  {
    std::lock_guard lock(mutex_);
    retrying_ = false;
  }
  retries_ended_.notify_all();
}

bool OwedPutBack::wait_for_retries(std::chrono::milliseconds guard) {
  std::unique_lock lock(mutex_);
  return retries_ended_.wait_for(lock, guard, [&] { return !retrying_; });
}

}  // namespace app_lib::clipboard
