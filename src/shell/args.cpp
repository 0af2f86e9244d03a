/*
 * Decodes JSON arguments into C++ values and words the refusals. Each reader checks the JSON type
 * before it converts, since nlohmann's get would throw on a mismatch. A refusal says "invalid
 * type" when the kind of value is wrong and "invalid value" when a whole number is out of range;
 * both describe the value through found, which shortens long strings through quoted_text.
 */
#include "shell/args.h"

#include <limits>

#include <fmt/format.h>

namespace app_lib::shell::args {

std::string quoted_text(const std::string& text) {
  constexpr std::size_t kMax = 80;
  // Dumping as JSON adds the quotes and escapes; the replace handler swaps invalid UTF-8 for a
  // replacement character where the default would throw.
  if (text.size() <= kMax) return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  // The cut must not split a UTF-8 character. If a two-byte character fills bytes 79 and 80,
  // text[80] is a continuation byte, so the cut moves back to 79 and drops the character whole.
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return Json(text.substr(0, cut)).dump(-1, ' ', false, Json::error_handler_t::replace) + "...";
}

std::string found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string: return "string " + quoted_text(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte string";
    case Json::value_t::discarded: break;
  }
  return "unknown value";
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found(v), expected);
}
std::string invalid_value(const Json& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found(v), expected);
}

Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<float> read_f32(const Json& v) {
  if (!v.is_number()) return fail(invalid_type(v, "f32"));
  return static_cast<float>(v.get<double>());
}

Result<double> read_f64(const Json& v) {
  if (!v.is_number()) return fail(invalid_type(v, "f64"));
  return v.get<double>();
}

std::optional<std::uint64_t> whole_number(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Covers non-negative numbers stored as signed; nlohmann's parser itself stores them as
  // unsigned.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

Result<std::uint64_t> read_u64(const Json& v) {
  if (auto n = whole_number(v)) return *n;
  // whole_number has refused the value, so an integer here is negative: -1 is an invalid value,
  // while 1.5 or "1" is an invalid type.
  if (v.is_number_integer()) return fail(invalid_value(v, "u64"));
  return fail(invalid_type(v, "u64"));
}

Result<std::int32_t> read_i32(const Json& v) {
  // is_number_integer is also true for unsigned values, so those are excluded here and get their
  // own comparison below, without a signed conversion that could wrap.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    const auto n = v.get<std::int64_t>();
    if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
      return static_cast<std::int32_t>(n);
    return fail(invalid_value(v, "i32"));
  }
  if (v.is_number_unsigned()) {
    // 2147483647 passes; 2147483648 is refused as an invalid value.
    if (v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int32_t>::max()))
      return static_cast<std::int32_t>(v.get<std::uint64_t>());
    return fail(invalid_value(v, "i32"));
  }
  return fail(invalid_type(v, "i32"));
}

Result<std::vector<std::uint8_t>> read_bytes(const Json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence of bytes"));
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Json& e = v[i];
    if (auto n = whole_number(e); n && *n <= 255) {
      out.push_back(static_cast<std::uint8_t>(*n));
      continue;
    }
    // One bad element refuses the whole array and is named by its index: 256 or -1 is an invalid
    // value, 1.5 an invalid type.
    if (e.is_number_integer()) return fail(fmt::format("{} at index {}", invalid_value(e, "u8"), i));
    return fail(fmt::format("{} at index {}", invalid_type(e, "u8"), i));
  }
  return out;
}

std::string refusal(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

}  // namespace app_lib::shell::args
