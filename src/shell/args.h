#pragma once
// Decoding of a request's arguments, for the program's command table and the shell's plugins
// alike: one reader per argument type, each refusing with what it found and what it expected, and
// the refusal text "invalid args `{key}` for command `{command}`: {reason}".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace app_lib::shell::args {

// Long texts are cut so a refusal never carries a whole transcript.
std::string quoted_text(const std::string& text);
// What a value is, for the refusal: "string \"x\"", "integer `3`", "map", ...
std::string found(const Json& v);
std::string invalid_type(const Json& v, std::string_view expected);
std::string invalid_value(const Json& v, std::string_view expected);

Result<std::string> read_text(const Json& v);
Result<bool> read_bool(const Json& v);
Result<float> read_f32(const Json& v);
Result<double> read_f64(const Json& v);
// Whole numbers only: a fractional value is of the wrong type, a negative one out of range.
std::optional<std::uint64_t> whole_number(const Json& v);
Result<std::uint64_t> read_u64(const Json& v);
Result<std::int32_t> read_i32(const Json& v);
Result<std::vector<std::uint8_t>> read_bytes(const Json& v);

std::string refusal(std::string_view command, std::string_view key, std::string_view reason);

// An argument of a plugin command: missing (or null, for the optional form) gives the default.
template <class T>
Result<T> required(const Json& args, std::string_view command, const char* key, Result<T> (*reader)(const Json&)) {
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || it->is_null())
    return fail(refusal(command, key, "command " + std::string(command) + " missing required key " + key));
  auto decoded = reader(*it);
  if (!decoded) return fail(refusal(command, key, decoded.error()));
  return decoded;
}

template <class T>
Result<T> optional(const Json& args, std::string_view command, const char* key, Result<T> (*reader)(const Json&),
                   T fallback) {
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || it->is_null()) return fallback;
  auto decoded = reader(*it);
  if (!decoded) return fail(refusal(command, key, decoded.error()));
  return decoded;
}

}  // namespace app_lib::shell::args
