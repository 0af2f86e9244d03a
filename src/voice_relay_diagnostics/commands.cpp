// Validation of each voice relay transport event and what the log keeps of it.
#include "voice_relay_diagnostics/commands.h"

#include <array>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "base/logging.h"

namespace app_lib::voice_relay_diagnostics {
namespace {

constexpr const char* kTarget = "app_lib::voice_relay_diagnostics";

enum class Kind { Text, U64, U32, I32, U16, Bool };

// One entry of the event's schema. A field that is not required may be absent or null; a required
// one may be neither.
struct Field {
  const char* key;
  Kind kind;
  bool required;
};

// The order is part of the input format: an event sent as an array is matched by position, so
// index 5 is readyState. Moving or inserting an entry changes the meaning of such events. The
// array size must match the entries, since a larger one would leave trailing entries with a null
// key.
constexpr std::array<Field, 23> kFields{{
    {"eventType", Kind::Text, true},
    {"occurredAtMs", Kind::U64, true},
    {"clientSessionId", Kind::Text, true},
    {"elapsedMs", Kind::U64, true},
    {"connectAttempt", Kind::U32, true},
    {"readyState", Kind::I32, false},
    {"framesSent", Kind::U64, true},
    {"bytesSent", Kind::U64, true},
    {"bufferedAmount", Kind::U64, true},
    {"maxBufferedAmount", Kind::U64, true},
    {"pendingFrames", Kind::U64, true},
    {"socketCreatedElapsedMs", Kind::U64, false},
    {"socketOpenedElapsedMs", Kind::U64, false},
    {"readyElapsedMs", Kind::U64, false},
    {"lastInboundElapsedMs", Kind::U64, false},
    {"lastPartialElapsedMs", Kind::U64, false},
    {"stopSentElapsedMs", Kind::U64, false},
    {"stopAckElapsedMs", Kind::U64, false},
    {"stopAckLatencyMs", Kind::U64, false},
    {"finalElapsedMs", Kind::U64, false},
    {"closeCode", Kind::U16, false},
    {"closeReason", Kind::Text, false},
    {"closeWasClean", Kind::Bool, false},
}};

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Text: return "a string";
    case Kind::U64: return "u64";
    case Kind::U32: return "u32";
    case Kind::I32: return "i32";
    case Kind::U16: return "u16";
    case Kind::Bool: return "a boolean";
  }
  return "a value";
}

// Names the value found for an error message, so 1.5 in a u64 field reads "invalid type: floating
// point `1.5`, expected u64". Floats are tested before integers, and the integer test covers
// signed and unsigned storage.
std::string describe(const Json& v) {
  if (v.is_string()) return fmt::format("string {}", v.dump());
  if (v.is_boolean()) return fmt::format("boolean `{}`", v.dump());
  if (v.is_number_float()) return fmt::format("floating point `{}`", v.dump());
  if (v.is_number_integer()) return fmt::format("integer `{}`", v.dump());
  if (v.is_array()) return "sequence";
  if (v.is_object()) return "map";
  return "null";
}

// Tells a wrong JSON type from a number that does not fit: "7" for a u16 is an invalid type, 70000
// an invalid value. On success the value is returned for storing in the record.
Result<Json> check(const Json& v, Kind kind) {
  auto type_error = [&] { return fail(fmt::format("invalid type: {}, expected {}", describe(v), kind_name(kind))); };
  auto range_error = [&] { return fail(fmt::format("invalid value: {}, expected {}", describe(v), kind_name(kind))); };
  switch (kind) {
    case Kind::Text:
      if (!v.is_string()) return type_error();
      return v;
    case Kind::Bool:
      if (!v.is_boolean()) return type_error();
      return v;
    default: break;
  }
  // A float is refused even when it is whole, so 5.0 does not pass as an integer.
  if (!v.is_number_integer()) return type_error();
  // The JSON library stores parsed non-negative integers as unsigned and negative ones as signed,
  // so the two are read through different types to avoid a wrapped value.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // The last arm serves I32, whose upper limit here is 2147483647; its lower limit is tested in
    // the signed branch below.
    std::uint64_t max = kind == Kind::U64   ? std::numeric_limits<std::uint64_t>::max()
                        : kind == Kind::U32 ? std::numeric_limits<std::uint32_t>::max()
                        : kind == Kind::U16 ? std::numeric_limits<std::uint16_t>::max()
                                            : static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (u > max) return range_error();
    return v;
  }
  auto i = v.get<std::int64_t>();
  if (kind == Kind::I32) {
    if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) return range_error();
    return v;
  }
  // A negative number fits none of the remaining kinds, which are unsigned.
  if (i < 0) return range_error();
  // Non-negative but stored as signed: converting it to unsigned storage sends the second call
  // into the branch above, so the recursion is one level deep and the upper limits stay in one
  // place.
  return check(Json(static_cast<std::uint64_t>(i)), kind);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Checks the 8-4-4-4-12 text form. The length test comes first because the fixed indexes below
// rely on it. Either letter case is accepted.
bool valid_uuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  // Index 14 is the version digit, 1 to 8. Index 19 carries the variant, whose top bits 10 leave
  // 8, 9, a or b as the hex digit.
  if (s[14] < '1' || s[14] > '8') return false;
  char v = s[19];
  return v == '8' || v == '9' || v == 'a' || v == 'b' || v == 'A' || v == 'B';
}

// Accepts 1 to 120 bytes from a small ASCII set. Line breaks and "=" are outside it, so a reason
// cannot start a new log line or imitate another key=value pair.
bool valid_close_reason(const std::string& s) {
  if (s.empty() || s.size() > 120) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
              c == '.' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 12> kEventTypes{
    "ready",         "stop_sent",      "socket_error",   "socket_opened",    "connect_retry",   "socket_closed",
    "start_timeout", "final_timeout",  "socket_created", "final_received",   "stop_ack_delayed", "stop_ack_received"};

// Gives a log value, with "-" for a field the record lacks. Strings are returned before the final
// dump, which would put quotes around them.
std::string display(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return "-";
  if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// What a dictation leaves in the log: one short line when its final text arrives, with the client
// session id that matches it with the relay's own records; every anomaly and retry in full, as
// support needs them; the routine steps of every dictation (created, opened, ready, stop sent and
// acknowledged, the clean close) only at debug, so a normal dictation is one line, not seven.
bool is_anomaly(const std::string& type, const Json& e) {
  if (type == "socket_error" || type == "start_timeout" || type == "final_timeout" || type == "stop_ack_delayed")
    return true;
  if (type != "socket_closed") return false;
  auto code = e.find("closeCode");
  auto clean = e.find("closeWasClean");
  // A close is normal with code 1000 and a clean flag that is true or absent. Code 1000 with a
  // false flag, code 1006, or no code at all is an anomaly. The end checks come first because both
  // fields are optional.
  bool normal = code != e.end() && code->get<std::uint64_t>() == 1000 && (clean == e.end() || clean->get<bool>());
  return !normal;
}

// Placeholders and arguments are paired by position, in the order of kFields, so a new field needs
// both in the same place. Absent values print as "-", which keeps the line's shape constant.
std::string full_line(const Json& e) {
  return fmt::format(
      "voice_relay_diagnostics: event={} occurred_at_ms={} client_session_id={} elapsed_ms={} connect_attempt={} "
      "ready_state={} frames_sent={} bytes_sent={} buffered_amount={} max_buffered_amount={} pending_frames={} "
      "socket_created_elapsed_ms={} socket_opened_elapsed_ms={} ready_elapsed_ms={} last_inbound_elapsed_ms={} "
      "last_partial_elapsed_ms={} stop_sent_elapsed_ms={} stop_ack_elapsed_ms={} stop_ack_latency_ms={} "
      "final_elapsed_ms={} close_code={} close_reason={} close_was_clean={}",
      display(e, "eventType"), display(e, "occurredAtMs"), display(e, "clientSessionId"), display(e, "elapsedMs"),
      display(e, "connectAttempt"), display(e, "readyState"), display(e, "framesSent"), display(e, "bytesSent"),
      display(e, "bufferedAmount"), display(e, "maxBufferedAmount"), display(e, "pendingFrames"),
      display(e, "socketCreatedElapsedMs"), display(e, "socketOpenedElapsedMs"), display(e, "readyElapsedMs"),
      display(e, "lastInboundElapsedMs"), display(e, "lastPartialElapsedMs"), display(e, "stopSentElapsedMs"),
      display(e, "stopAckElapsedMs"), display(e, "stopAckLatencyMs"), display(e, "finalElapsedMs"),
      display(e, "closeCode"), display(e, "closeReason"), display(e, "closeWasClean"));
}

// The event name is written out because the caller uses this line for final_received alone.
std::string summary_line(const Json& e) {
  return fmt::format(
      "voice_relay_diagnostics: event=final_received client_session_id={} connect_attempt={} frames_sent={} "
      "max_buffered_amount={} ready_elapsed_ms={} stop_ack_latency_ms={} final_elapsed_ms={}",
      display(e, "clientSessionId"), display(e, "connectAttempt"), display(e, "framesSent"),
      display(e, "maxBufferedAmount"), display(e, "readyElapsedMs"), display(e, "stopAckLatencyMs"),
      display(e, "finalElapsedMs"));
}

}  // namespace

// Accepts an object or an array of positions and builds a new record from the known fields.
// Unknown object keys are dropped and optional nulls are left out, so a key present in the result
// has a checked, non-null value that callers can read without testing its type.
Result<Json> decode_voice_relay_diagnostic_event(const Json& value) {
  Json record = Json::object();
  if (value.is_array()) {
    // The length must match exactly, so an array has to carry null for each optional value it does
    // not have.
    if (value.size() != kFields.size())
      return fail(fmt::format("invalid length {}, expected a sequence of {} elements", value.size(), kFields.size()));
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      const auto& f = kFields[i];
      const Json& v = value[i];
      if (v.is_null()) {
        if (f.required) return fail(fmt::format("invalid type: null, expected {} at index {}", kind_name(f.kind), i));
        continue;
      }
      auto checked = check(v, f.kind);
      if (!checked) return fail(fmt::format("{} at index {}", checked.error(), i));
      record[f.key] = *checked;
    }
    return record;
  }
  if (!value.is_object()) return fail(fmt::format("invalid type: {}, expected struct VoiceRelayDiagnosticEvent", describe(value)));
  for (const auto& f : kFields) {
    auto it = value.find(f.key);
    // For an optional field absent and null mean the same; for a required one they are told apart
    // in the error.
    if (it == value.end() || it->is_null()) {
      if (f.required) {
        if (it == value.end()) return fail(fmt::format("missing field `{}`", f.key));
        return fail(fmt::format("invalid type: null, expected {} at field `{}`", kind_name(f.kind), f.key));
      }
      continue;
    }
    auto checked = check(*it, f.kind);
    if (!checked) return fail(fmt::format("{} at field `{}`", checked.error(), f.key));
    record[f.key] = *checked;
  }
  return record;
}

// Decoding has to come first: it guarantees the required fields and their types, which the at and
// get calls below depend on. The content checks follow, and an event that fails one is answered
// with an error and not logged.
Result<Json> log_voice_relay_diagnostics(const Json& raw) {
  auto decoded = decode_voice_relay_diagnostic_event(raw);
  if (!decoded) return fail(decoded.error());
  const Json& e = *decoded;
  auto type = e.at("eventType").get<std::string>();
  bool known = false;
  for (auto t : kEventTypes) known = known || t == type;
  if (!known) return fail("unsupported voice relay diagnostic event");
  if (!valid_uuid(e.at("clientSessionId").get<std::string>())) return fail("invalid voice relay client session id");
  if (auto it = e.find("closeReason"); it != e.end() && !valid_close_reason(it->get<std::string>()))
    return fail("invalid voice relay close reason");

  // The anomaly test leads the chain, so an abnormal socket_closed is a warning while a normal one
  // falls through to debug.
  if (is_anomaly(type, e)) logging::warn(kTarget, "{}", full_line(e));
  else if (type == "final_received") logging::info(kTarget, "{}", summary_line(e));
  else if (type == "connect_retry") logging::info(kTarget, "{}", full_line(e));
  else logging::debug(kTarget, "{}", full_line(e));
  return Json(nullptr);
}

}  // namespace app_lib::voice_relay_diagnostics
