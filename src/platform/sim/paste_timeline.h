#pragma once
// A fake clock shared by the simulated facilities: waits advance it instead of sleeping, and every
// step is written to one log that tests compare with the expected sequence.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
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
