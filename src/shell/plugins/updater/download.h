#pragma once
// HTTP GET through libcurl for the update check and the package: certificate and host name
// verification on, HTTPS only (plain HTTP only to loopback when allowed), redirects over HTTPS
// only, a size limit, a deadline, a floor rate and a cancel flag. Blocks the calling thread; the
// callbacks run on it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace app_lib::shell::plugins::updater {

struct FetchOptions {
  bool allow_loopback_http = false;
  std::size_t max_bytes = 16 * 1024 * 1024;
  std::vector<std::string> headers;  // "Name: value"
  // When the transfer must have ended, connection included; several transfers can share one.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // A transfer that brings fewer than `floor_rate` bytes a second over a whole `stall_time`
  // (waiting for the connection and the answer included) fails, whatever length was announced.
  std::uint64_t floor_rate = 0;  // bytes a second; zero for no floor
  std::chrono::milliseconds stall_time{30'000};
  // The clock the deadline and the floor rate are read on; empty for the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Set from another thread to end the transfer; it ends within about a second.
  const std::atomic<bool>* cancel = nullptr;
  // When set, a 200 answer's body is written to this descriptor instead of kept in memory.
  int body_fd = -1;
  // Once, when a 200 answer starts: the length the server announced, if it did.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  // For each piece of a 200 answer's body as it arrives.
  std::function<void(std::size_t)> on_chunk;
};

struct FetchAnswer {
  long status = 0;
  std::vector<std::uint8_t> body;  // empty when the body went to `body_fd`
};

Result<FetchAnswer> http_get(const std::string& url, const FetchOptions& options);

// Whether a transfer has stayed below a floor rate for a whole stretch. Each stretch counts the
// bytes that arrived since it began; one that brought fewer than the floor rate over its length
// ends the transfer, one that brought enough starts the next.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;
  StallWatch(std::uint64_t floor_rate, std::chrono::milliseconds stretch, Clock::time_point start)
      : floor_rate_(floor_rate), stretch_(stretch), began_(start) {}
  bool starved(Clock::time_point now, std::uint64_t received);

 private:
  std::uint64_t floor_rate_;
  std::chrono::milliseconds stretch_;
  Clock::time_point began_;
  std::uint64_t received_at_start_ = 0;
};

}  // namespace app_lib::shell::plugins::updater
