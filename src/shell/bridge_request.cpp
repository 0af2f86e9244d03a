/*
 * Turns the JSON text a page posts into a BridgeRequest, measuring its nesting with a flat scan
 * before the parser builds a tree.
 */
#include "shell/bridge_request.h"

namespace app_lib::shell {

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      // Brackets in a string are plain text, so ["]{"] has depth 1.
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only above depth 0, so the unsigned count cannot wrap; unbalanced text is left for
      // the parser to reject.
      --depth;
    }
  }
  return deepest;
}

std::optional<BridgeRequest> parse_bridge_request(std::string_view body) {
  if (json_nesting_depth(body, kMaxRequestDepth) > kMaxRequestDepth) return std::nullopt;
  // The false argument turns exceptions off: bad JSON comes back as a discarded value.
  Json request = Json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return std::nullopt;
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return std::nullopt;
  BridgeRequest out;
  out.cmd = cmd->get<std::string>();
  if (auto raw = request.find("raw"); raw != request.end()) {
    if (!raw->is_boolean()) return std::nullopt;
    out.raw = raw->get<bool>();
  }
  if (auto args = request.find("args"); args != request.end() && args->is_object()) out.args = std::move(*args);
  return out;
}

}  // namespace app_lib::shell
