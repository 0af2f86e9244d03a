#pragma once
// Remembers the last application other than this one that was in front, so a paste asked for while
// this application is in front goes to the application the user was working in.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/frontmost.h"
#include "shell/app.h"

namespace app_lib::clipboard {

struct TrackedApp {
  std::int32_t pid = 0;
  std::uint64_t window = 0;
  bool operator==(const TrackedApp&) const = default;
};

// The process-wide cell: written by the tracker, read by the paste. The lock is held only to store
// or read the one value.
class FrontmostCell {
 public:
  void store(TrackedApp app) {
    std::lock_guard lock(mutex_);
    value_ = app;
  }
  std::optional<TrackedApp> read() {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;
  std::optional<TrackedApp> value_;
};

// Created empty on first use.
std::shared_ptr<FrontmostCell> last_external_frontmost();

void update_tracked_frontmost_pid(platform::Frontmost& frontmost, FrontmostCell& cell);
// Main thread: when this application (or nothing) is in front, brings the tracked one back.
void reactivate_last_external_application(platform::Frontmost& frontmost, FrontmostCell& cell);

// Starts the tracker thread with its own connection to the display, once per process.
void start_frontmost_app_tracker();
// The same with a given source of the frontmost application (the once-flag still applies).
void initialize_frontmost_app_tracker(std::shared_ptr<platform::Frontmost> frontmost);

}  // namespace app_lib::clipboard
