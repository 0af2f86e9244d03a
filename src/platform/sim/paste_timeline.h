#pragma once
// A fake clock shared by the simulated facilities: waits advance it instead of sleeping, and every
// step is written to one log that tests compare with the expected sequence.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::platform::sim {

class Timeline {
 public:
  void note(std::string step) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(step));
  }
  void advance(std::chrono::milliseconds by) {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      now_ += by;
      while (!scheduled_.empty() && scheduled_.begin()->first <= now_) {
        due.push_back(std::move(scheduled_.begin()->second));
        scheduled_.erase(scheduled_.begin());
      }
    }
    for (auto& happen : due) happen();
  }
  // Something another program does once the clock reaches `when`.
  void at(std::chrono::milliseconds when, std::function<void()> happen) {
    std::lock_guard lock(mutex_);
    scheduled_.emplace(when, std::move(happen));
  }
  std::chrono::milliseconds now() {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // The same time as a point on the clock the paste's waits use.
  std::chrono::steady_clock::time_point clock() { return std::chrono::steady_clock::time_point{} + now(); }
  // When the next scheduled thing happens, if anything is scheduled.
  std::optional<std::chrono::steady_clock::time_point> next_due() {
    std::lock_guard lock(mutex_);
    if (scheduled_.empty()) return std::nullopt;
    return std::chrono::steady_clock::time_point{} + scheduled_.begin()->first;
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  std::vector<std::string> log_;
  std::multimap<std::chrono::milliseconds, std::function<void()>> scheduled_;
};

}  // namespace app_lib::platform::sim
