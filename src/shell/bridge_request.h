#pragma once
// The request a page posts through the bridge: {cmd, args, raw}. Everything in it comes from the
// page, so it is checked before anything copies or walks it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app_lib::shell {

// Deeper nesting than any command takes; deeper requests are refused before they are parsed, so no
// recursive copy, walk or release can run out of stack.
inline constexpr std::size_t kMaxRequestDepth = 128;

struct BridgeRequest {
  std::string cmd;
  Json args = Json::object();  // an object; a missing or non-object `args` reads as {}
  bool raw = false;
};

// The deepest nesting of arrays and objects in the JSON text (brackets inside strings do not
// count); stops counting once past `limit`.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

// Nothing when the request is malformed: not a JSON object, no text `cmd`, a `raw` that is there
// but not a boolean, or nested deeper than kMaxRequestDepth.
std::optional<BridgeRequest> parse_bridge_request(std::string_view body);

}  // namespace app_lib::shell
