#pragma once
// Main-thread work with an answer: post the work, wait for its one result on a reply channel made
// for it, with or without a time-out. A time-out does not cancel the work; it still runs later.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "shell/app.h"

namespace app_lib::shell {

// The one answer of a piece of main-thread work, waited for by the thread that posted it.
template <class T>
class ReplySlot {
 public:
  // The first answer stays; later ones are dropped.
  void answer(T value) {
    std::lock_guard lock(mutex_);
    if (!value_) value_.emplace(std::move(value));
    ready_.notify_all();
  }
  // No answer can come any more.
  void drop() {
    std::lock_guard lock(mutex_);
    if (!value_) dropped_ = true;
    ready_.notify_all();
  }
  std::expected<T, MainThreadError> wait(std::optional<std::chrono::milliseconds> timeout) {
    std::unique_lock lock(mutex_);
    auto done = [&] { return value_.has_value() || dropped_; };
    if (timeout) {
      if (!ready_.wait_for(lock, *timeout, done)) return std::unexpected(MainThreadError::Timeout);
    } else {
      ready_.wait(lock, done);
    }
    if (!value_) return std::unexpected(MainThreadError::Disconnected);
    return std::move(*value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
  bool dropped_ = false;
};

// What the work holds to answer its slot; when the last holder lets go unanswered (the work
// dropped it, or the task was destroyed without running because the loop ended), the wait ends.
template <class T>
struct Replier {
  explicit Replier(std::shared_ptr<ReplySlot<T>> s) : slot(std::move(s)) {}
  Replier(const Replier&) = delete;
  Replier& operator=(const Replier&) = delete;
  ~Replier() { slot->drop(); }
  void answer(T value) { slot->answer(std::move(value)); }
  std::shared_ptr<ReplySlot<T>> slot;
};

// A stop request on `stop` ends the wait as an answer that can no longer come does (Disconnected).
template <class T>
std::expected<T, MainThreadError> call_on_main(AppHandle& app, std::function<T()> work,
                                               std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                               std::stop_token stop = {}) {
  if (app.is_main_thread()) return work();
  auto slot = std::make_shared<ReplySlot<T>>();
  auto replier = std::make_shared<Replier<T>>(slot);
  auto posted = app.post_to_main([replier, work = std::move(work)]() mutable { replier->answer(work()); });
  replier.reset();
  if (!posted) return std::unexpected(MainThreadError::PostFailed);
  std::stop_callback cut(stop, [slot] { slot->drop(); });
  return slot->wait(timeout);
}

}  // namespace app_lib::shell
