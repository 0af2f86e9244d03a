#pragma once
// Shared vocabulary of the native side: JSON values and fallible results whose error is the
// English message the web UI shows.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace app_lib {

// Objects keep their keys in insertion order: result records list their fields in a fixed order.
using Json = nlohmann::ordered_json;

template <class T>
using Result = std::expected<T, std::string>;

using VoidResult = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace app_lib
