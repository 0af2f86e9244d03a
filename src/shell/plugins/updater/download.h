#pragma once
// HTTP GET through libcurl for the update check and the package: certificate and host name
// verification on, HTTPS only (plain HTTP only to loopback when allowed), redirects over HTTPS
// only, a size limit. Blocks the calling thread; the callbacks run on it.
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
  // Once, when a 200 answer starts: the length the server announced, if it did.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  // For each piece of the body as it arrives.
  std::function<void(std::size_t)> on_chunk;
};

struct FetchAnswer {
  long status = 0;
  std::vector<std::uint8_t> body;
};

Result<FetchAnswer> http_get(const std::string& url, const FetchOptions& options);

}  // namespace app_lib::shell::plugins::updater
