#pragma once
// HTTP GET through libcurl for the update check and the package: certificate and host name
// verification on, HTTPS only (plain HTTP only to loopback when allowed), redirects over HTTPS
// only, a size limit and an overall time limit. Blocks the calling thread; the callbacks run on it.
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
  // The whole transfer's time, connection included; zero for none. With a floor rate the limit
  // grows by the body's size (the announced length, else what has arrived) over that rate, so a
  // large package gets its time and a server that trickles is cut off all the same.
  std::chrono::milliseconds time_limit{0};
  std::uint64_t floor_rate = 0;  // bytes a second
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

// The time a transfer may take: the limit, plus the size over the floor rate when there is one.
std::chrono::milliseconds transfer_time_limit(std::chrono::milliseconds limit, std::uint64_t floor_rate,
                                              std::optional<std::uint64_t> announced, std::uint64_t received);

}  // namespace app_lib::shell::plugins::updater
