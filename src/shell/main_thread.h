#pragma once
// Main-thread work with an answer: post the work, wait for its one result on a reply channel made
// for it, with or without a time-out. A time-out does not cancel the work; it still runs later.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/app.h"

namespace app_lib::shell {

template <class T>
std::expected<T, MainThreadError> call_on_main(AppHandle& app, std::function<T()> work,
                                               std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  if (app.is_main_thread()) return work();

  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool dropped = false;
  };
  auto slot = std::make_shared<Slot>();
  // The guard marks the slot dropped if the task is destroyed without running (the loop ended).
  struct Guard {
    std::shared_ptr<Slot> slot;
    ~Guard() {
      if (!slot) return;
      std::lock_guard lock(slot->mutex);
      if (!slot->value) slot->dropped = true;
      slot->ready.notify_all();
    }
  };
  auto guard = std::make_shared<Guard>();
  guard->slot = slot;
  auto posted = app.post_to_main([guard, work = std::move(work)]() mutable {
    T result = work();
    std::lock_guard lock(guard->slot->mutex);
    guard->slot->value.emplace(std::move(result));
    guard->slot->ready.notify_all();
  });
  guard.reset();
  if (!posted) return std::unexpected(MainThreadError::PostFailed);

  std::unique_lock lock(slot->mutex);
  auto done = [&] { return slot->value.has_value() || slot->dropped; };
  if (timeout) {
    if (!slot->ready.wait_for(lock, *timeout, done)) return std::unexpected(MainThreadError::Timeout);
  } else {
    slot->ready.wait(lock, done);
  }
  if (!slot->value) return std::unexpected(MainThreadError::Disconnected);
  return std::move(*slot->value);
}

}  // namespace app_lib::shell
