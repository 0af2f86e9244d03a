/*
 * Maps command names to the functions that carry them out, and decodes their arguments.
 * handle_command looks up the row and calls answer, directly or through app.spawn; answer checks
 * the calling window, runs the row's entry and sends the outcome to the responder. An entry calls
 * run with a function and a list of inputs, and decode_and_call has each input read its part of
 * the request before the function is called with the values. The readers check single JSON values,
 * while the inputs add the argument's key and the command's name to a refusal.
 */
#include "lib/command_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "audio/audio_state.h"
#include "audio/commands.h"
#include "aux_window/commands.h"
#include "base/utf8.h"
#include "clipboard/commands.h"
#include "config/command_permissions.h"
#include "escape_cancel/commands.h"
#include "escape_cancel_notification/commands.h"
#include "hotkey/commands.h"
#include "lid_state/commands.h"
#include "permission_restart_notification/commands.h"
#include "permissions/commands.h"
#include "recording_overlay/commands.h"
#include "surrounding_text/commands.h"
#include "transcription_notification/commands.h"
#include "tray/commands.h"
#include "voice_relay_diagnostics/commands.h"
#include "hotkey/hotkey_state.h"
#include "lib/commands.h"
#include "shell/args.h"

namespace app_lib {
namespace {

using shell::AppHandle;
using shell::CommandRequest;

// The readers and their messages are the shell's, shared with its plugins.
using namespace shell::args;

// A record with the four keys, or the four numbers in field order.
Result<transcription_notification::HitRegion> read_hit_region(const Json& v) {
  transcription_notification::HitRegion region;
  // The pointers lead into region, so the array and the object form fill it through one list. Its
  // order is also the array's: [10, 20, 80, 24] gives x 10, y 20, width 80 and height 24.
  const std::pair<const char*, double*> fields[] = {
      {"x", &region.x}, {"y", &region.y}, {"width", &region.width}, {"height", &region.height}};
  if (v.is_array()) {
    if (v.size() < 4) return fail(fmt::format("invalid length {}, expected struct HitRegion with 4 elements", v.size()));
    if (v.size() > 4) return fail(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    for (std::size_t i = 0; i < 4; ++i) {
      auto number = read_f64(v[i]);
      if (!number) return fail(fmt::format("{} at element {}", number.error(), i));
      *fields[i].second = *number;
    }
    return region;
  }
  if (!v.is_object()) return fail(invalid_type(v, "struct HitRegion"));
  // Other keys in the object are ignored. The first field that is missing or unreadable, in this
  // order, is the one reported.
  for (auto [name, target] : fields) {
    auto it = v.find(name);
    if (it == v.end()) return fail(fmt::format("missing field `{}`", name));
    auto number = read_f64(*it);
    if (!number) return fail(fmt::format("{} at field `{}`", number.error(), name));
    *target = *number;
  }
  return region;
}

// The box's four numbers and the corners' radius, each finite, the sizes not negative.
Result<aux_window::Outline> read_outline(const Json& v) {
  if (!v.is_object()) return fail(invalid_type(v, "struct Outline"));
  aux_window::Outline outline;
  const std::pair<const char*, double*> fields[] = {{"x", &outline.box.x},
                                                    {"y", &outline.box.y},
                                                    {"width", &outline.box.width},
                                                    {"height", &outline.box.height},
                                                    {"radius", &outline.radius}};
  for (auto [name, target] : fields) {
    auto it = v.find(name);
    if (it == v.end()) return fail(fmt::format("missing field `{}`", name));
    auto number = read_f64(*it);
    if (!number) return fail(fmt::format("{} at field `{}`", number.error(), name));
    // Has to come before the sign test below, because NaN compares false with 0 and would pass it.
    if (!std::isfinite(*number)) return fail(fmt::format("a finite number expected at field `{}`", name));
    *target = *number;
  }
  // Zero is accepted for the sizes and the radius, and x and y may be negative.
  if (outline.box.width < 0 || outline.box.height < 0 || outline.radius < 0)
    return fail("the sizes and the radius of an outline are not negative");
  return outline;
}

Result<Json> read_relay_event(const Json& v) {
  // Gives the diagnostics decoder the plain function signature that Required takes as its reader.
  return voice_relay_diagnostics::decode_voice_relay_diagnostic_event(v);
}

constexpr std::array<std::string_view, 3> kTrayStatus{"idle", "recording", "transcribing"};
constexpr std::array<std::string_view, 2> kPermissionKind{"microphone", "accessibility"};

template <std::size_t N>
Result<std::string> read_enum(const Json& v, const std::array<std::string_view, N>& values) {
  // The message is built from the same list the value is checked against, so the two cannot drift
  // apart. For kTrayStatus it names idle, recording and transcribing, separated by commas and each
  // in backquotes.
  std::string expected = "one of ";
  for (std::size_t i = 0; i < N; ++i) expected += fmt::format("{}`{}`", i ? ", " : "", values[i]);
  if (!v.is_string()) return fail(invalid_type(v, expected));
  const auto& text = v.get_ref<const std::string&>();
  // The comparison is exact, so "Idle" is refused where "idle" is accepted.
  for (auto value : values)
    if (text == value) return text;
  return fail(fmt::format("unknown variant {}, expected {}", quoted_text(text), expected));
}

Result<std::string> read_tray_status(const Json& v) { return read_enum(v, kTrayStatus); }
Result<std::string> read_permission_kind(const Json& v) { return read_enum(v, kPermissionKind); }

// A menu item's text: one line a panel menu can show, not blank.
Result<std::string> read_menu_text(const Json& v) {
  constexpr std::size_t kMaxCharacters = 64;
  constexpr std::string_view kExpected = "a menu text of 1 to 64 characters, not blank, without control characters";
  if (!v.is_string()) return fail(invalid_type(v, kExpected));
  const auto& text = v.get_ref<const std::string&>();
  // Counts code points, not bytes: 64 letters of two bytes each take 128 bytes and still fit.
  std::size_t characters = 0;
  bool blank = true;
  // next_code_point moves pos forward, and the loop header counts the steps. An empty text skips
  // the loop, so blank stays true and refuses it below.
  for (std::size_t pos = 0; pos < text.size(); ++characters) {
    // A name before :: is looked up among namespaces and types, so this is the text namespace and
    // not the local variable. A sequence that yields no code point is refused like a control
    // character.
    auto c = text::next_code_point(text, pos);
    if (!c || text::is_control(*c)) return fail(invalid_value(v, kExpected));
    // The plain space alone counts as blank here; one other character is enough to make the text
    // acceptable.
    if (*c != U' ') blank = false;
  }
  if (blank || characters > kMaxCharacters) return fail(invalid_value(v, kExpected));
  return text;
}

// The page's name for a paste: a UUID fits, and nothing that could break a log line does.
Result<std::string> read_paste_id(const Json& v) {
  constexpr std::size_t kMaxLength = 64;
  constexpr std::string_view kExpected = "a paste id of 1 to 64 ASCII letters, digits, \"-\" and \"_\"";
  if (!v.is_string()) return fail(invalid_type(v, kExpected));
  const auto& id = v.get_ref<const std::string&>();
  // The ranges are spelled out so that the locale plays no part, and bytes of non-ASCII characters
  // fail them. A UUID in its usual form has 36 characters, hyphens included.
  bool fits = !id.empty() && id.size() <= kMaxLength && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!fits) return fail(invalid_value(v, kExpected));
  return id;
}

// ---- inputs of a row: context inputs first, then the arguments in table order ----

struct Call {
  // Both references are borrowed for the length of the call, so a body that goes on working
  // afterwards needs its own copy of what it uses.
  AppHandle& app;
  const CommandRequest& request;
  // Set when the body took the responder: it answers by itself, later (see Later).
  mutable bool answered_by_body = false;
};

std::string refusal(const Call& c, std::string_view key, std::string_view reason) {
  return shell::args::refusal(c.request.name, key, reason);
}

// The argument's JSON value, nullptr when missing (a body that is not an object has no keys).
Result<const Json*> lookup(const Call& c, const char* key) {
  // A bytes payload has no named arguments, so it is an error for an optional argument too and
  // does not count as a missing one.
  if (c.request.raw_body)
    return fail(refusal(c, key,
                        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                    c.request.name, key)));
  // The pointer returned leads into the request's own JSON and is valid as long as the request is.
  if (!c.request.args.is_object()) return nullptr;
  auto it = c.request.args.find(key);
  return it == c.request.args.end() ? nullptr : &*it;
}

template <class T>
struct Required {
  const char* key;
  Result<T> (*reader)(const Json&);
  Result<T> read(const Call& c) const {
    auto value = lookup(c, key);
    if (!value) return fail(std::move(value.error()));
    // Only an absent key is reported as missing. An explicit null goes on to the reader, which
    // accepts or refuses it like another value.
    if (!*value) return fail(refusal(c, key, fmt::format("command {} missing required key {}", c.request.name, key)));
    auto decoded = reader(**value);
    if (!decoded) return fail(refusal(c, key, decoded.error()));
    return decoded;
  }
};

template <class T>
struct Optional {
  const char* key;
  Result<T> (*reader)(const Json&);
  Result<std::optional<T>> read(const Call& c) const {
    auto value = lookup(c, key);
    if (!value) return fail(std::move(value.error()));
    // A missing key and a null both mean no value. Anything else must decode, so a value of the
    // wrong type is refused and not quietly treated as absent.
    if (!*value || (*value)->is_null()) return std::optional<T>{};
    auto decoded = reader(**value);
    if (!decoded) return fail(refusal(c, key, decoded.error()));
    return std::optional<T>{std::move(*decoded)};
  }
};

struct AppInput {
  // Wrapped so that the handle is passed on without a copy; unwrap turns it back into a plain
  // reference for the body.
  Result<std::reference_wrapper<AppHandle>> read(const Call& c) const { return std::ref(c.app); }
};

// The label of the window whose page sent the request.
struct CallerInput {
  // Comes from the request itself and not from its arguments, so it needs no key and works with a
  // bytes payload too.
  Result<std::string> read(const Call& c) const { return c.request.window_label; }
};

// For a synchronous command that must not hold the main thread while it waits: the body gets the
// request's responder and answers through it, from any thread. Its own value is not sent; an
// error it returns (or a refusal of a later input) is.
struct Later {
  Result<std::function<void(Result<Json>)>> read(const Call& c) const {
    // answer reads this flag once the entry has returned. The field is mutable because inputs see
    // the call as const.
    c.answered_by_body = true;
    // Returned by value: the body gets a responder that does not depend on the request staying
    // alive.
    return c.request.respond;
  }
};

template <class S>
struct StateInput {
  // Serves the message below only; the state is found by its type.
  const char* type_name;
  Result<std::reference_wrapper<S>> read(const Call& c) const {
    S* state = c.app.try_state<S>();
    // A state that was not registered becomes a refusal to the page, so a body can rely on a valid
    // reference.
    if (!state)
      return fail(fmt::format("invalid args `state` for command `{}`: managed state {} is not registered",
                              c.request.name, type_name));
    return std::ref(*state);
  }
};

// These helpers keep the key as a bare pointer, so it has to outlive the input, as the string
// literals in the table do.
Required<std::string> text(const char* key) { return {key, read_text}; }
Optional<std::string> optional_text(const char* key) { return {key, read_text}; }
Required<bool> boolean(const char* key) { return {key, read_bool}; }
Optional<bool> optional_boolean(const char* key) { return {key, read_bool}; }
const AppInput app{};
const CallerInput caller{};
const Later later{};
const StateInput<audio::AudioState> audio_state{"AudioState"};
const StateInput<hotkey::HotkeyState> hotkey_state{"HotkeyState"};

// Decodes the inputs one after another, stopping at the first refusal, then calls the body with
// the decoded values in order.
template <class Body>
Result<Json> decode_and_call(const Call&, Body&& body) {
  // The end of the recursion: the values read so far are already bound inside body, which takes no
  // more arguments.
  return body();
}

// Reads one input per level and wraps body in a lambda that puts the value in front of those still
// to come. For inputs A and B, the first level leaves a body waiting for B, the second one waiting
// for nothing, and the final call becomes body(a, b).
template <class Body, class Input, class... Rest>
Result<Json> decode_and_call(const Call& c, Body&& body, const Input& input, const Rest&... rest) {
  // The value lives in this frame and the lambda refers to it, so it lasts until the body returns.
  // A body must not keep a reference to an argument beyond that.
  auto value = input.read(c);
  if (!value) return fail(std::move(value.error()));
  return decode_and_call(
      c, [&](auto&&... later) -> Result<Json> { return body(*value, std::forward<decltype(later)>(later)...); },
      rest...);
}

template <class T>
struct is_ref_wrapper : std::false_type {};
template <class T>
struct is_ref_wrapper<std::reference_wrapper<T>> : std::true_type {};

// Context inputs are decoded as reference wrappers; the bodies take plain references.
template <class T>
decltype(auto) unwrap(T& v) {
  // The parentheses in the last return matter: with decltype(auto) they yield a reference to the
  // value, where a bare name would yield a copy.
  if constexpr (is_ref_wrapper<std::remove_cv_t<T>>::value) return v.get();
  else return (v);
}

// Joins a command function to its inputs. The function arrives as a pointer, which carries no
// default arguments, so a row must list one input for each parameter, in the order of the
// parameters.
template <class Fn, class... Inputs>
Result<Json> run(const Call& c, Fn fn, const Inputs&... inputs) {
  return decode_and_call(
      c, [&](auto&&... values) -> Result<Json> { return fn(unwrap(values)...); },
      inputs...);
}

// ---- the table ----

struct Row {
  // Holds the name and the async flag. handle_command takes the flag to choose between a direct
  // call and app.spawn, and command_list hands both out.
  CommandInfo info;
  // A plain function pointer, which works because the lambdas in the table capture nothing.
  Result<Json> (*entry)(const Call&);
  // The one window whose page may call it, refused to every other as the permissions refuse a
  // plugin command; empty for every window.
  std::string_view window = {};
};

namespace tn = transcription_notification;
namespace st = surrounding_text;

// To add a command, give its name, whether it runs through app.spawn, and an entry whose inputs
// follow the parameters of the function. The order of the inputs also decides which refusal the
// page sees when several arguments are wrong, since decoding stops at the first.
const Row kRows[] = {
    {{"open_external_url", false}, [](const Call& c) { return run(c, lib::open_external_url, text("url")); }},
    {{"set_transcription_notification_click_regions", false},
     [](const Call& c) {
       return run(c, tn::set_transcription_notification_click_regions, Required<tn::HitRegion>{"copy", read_hit_region},
                  Required<tn::HitRegion>{"dismiss", read_hit_region});
     }},
    {{"set_aux_window_outline", false},
     [](const Call& c) {
       // The caller input supplies the window label, so the page sends just the outline, and may
       // omit it or send null.
       return run(c, aux_window::set_aux_window_outline, app, caller,
                  Optional<aux_window::Outline>{"outline", read_outline});
     }},
    {{"copy_transcription_notification_text", false},
     [](const Call& c) { return run(c, tn::copy_transcription_notification_text, app, text("text")); }},
    {{"dismiss_transcription_notification", false},
     [](const Call& c) { return run(c, tn::dismiss_transcription_notification, app); }},
    {{"hide_transcription_notification", false},
     [](const Call& c) { return run(c, tn::hide_transcription_notification, app); }},
    {{"show_transcription_notification", false},
     [](const Call& c) {
       // A missing title, copyable or autoHideMs reaches the function as an empty optional; the
       // table sets no defaults.
       return run(c, tn::show_transcription_notification, app, text("text"), optional_text("title"),
                  optional_boolean("copyable"), Optional<std::uint64_t>{"autoHideMs", read_u64});
     }},
    {{"copy_to_clipboard", true},
     [](const Call& c) {
       return run(c, clipboard::copy_to_clipboard, app, text("text"), optional_text("reason"),
                  optional_boolean("afterPaste"), Optional<std::string>{"pasteId", read_paste_id});
     }},
    {{"is_frontmost_app_chromium_browser", true},
     [](const Call& c) { return run(c, st::is_frontmost_app_chromium_browser); }},
    {{"is_frontmost_app_chromium_based", true},
     [](const Call& c) { return run(c, st::is_frontmost_app_chromium_based); }},
    {{"is_focused_on_input_field", true}, [](const Call& c) { return run(c, st::is_focused_on_input_field); }},
    {{"get_surrounding_text", true}, [](const Call& c) { return run(c, st::get_surrounding_text); }},
    {{"disable_escape_cancel", false},
     [](const Call& c) { return run(c, escape_cancel::disable_escape_cancel, app); }},
    {{"enable_escape_cancel", false}, [](const Call& c) { return run(c, escape_cancel::enable_escape_cancel, app); }},
    {{"set_tray_status", false},
     [](const Call& c) {
       return run(c, tray::set_tray_status, app, Required<std::string>{"status", read_tray_status});
     }},
    {{"set_tray_menu_texts", false},
     [](const Call& c) {
       // The five texts are decoded before the function is called, so one missing or blank text
       // refuses the request and none of the others takes effect.
       return run(c, tray::set_tray_menu_texts, Required<std::string>{"openWindow", read_menu_text},
                  Required<std::string>{"quit", read_menu_text}, Required<std::string>{"idleTitle", read_menu_text},
                  Required<std::string>{"recordingTitle", read_menu_text},
                  Required<std::string>{"transcribingTitle", read_menu_text});
     },
     "main"},
    {{"set_auto_start_enabled", false},
     [](const Call& c) { return run(c, lib::set_auto_start_enabled, app, boolean("enabled")); }},
    {{"get_auto_start_enabled", false}, [](const Call& c) { return run(c, lib::get_auto_start_enabled, app); }},
    {{"hide_escape_cancel_notification", false},
     [](const Call& c) { return run(c, escape_cancel_notification::hide_escape_cancel_notification, app); }},
    {{"set_recording_overlay_mode", false},
     [](const Call& c) { return run(c, recording_overlay::set_recording_overlay_mode, app, text("mode")); }},
    {{"set_recording_overlay_visible", false},
     [](const Call& c) {
       return run(c, recording_overlay::set_recording_overlay_visible, app, boolean("visible"),
                  optional_text("mode"));
     }},
    {{"get_desktop_runtime_info", false}, [](const Call& c) { return run(c, lib::get_desktop_runtime_info); }},
    {{"hide_permission_restart_notification", false},
     [](const Call& c) {
       return run(c, permission_restart_notification::hide_permission_restart_notification, app);
     }},
    {{"show_permission_restart_notification", false},
     [](const Call& c) {
       return run(c, permission_restart_notification::show_permission_restart_notification, app,
                  Required<std::string>{"permission", read_permission_kind});
     }},
    {{"request_permission", false},
     [](const Call& c) {
       return run(c, permissions::request_permission, Required<std::string>{"permission", read_permission_kind});
     }},
    {{"open_permission_settings", false},
     [](const Call& c) {
       // The later input sets its flag before the permission is read. If the permission is then
       // refused, the outcome is an error and answer still sends it, so the page is not left
       // waiting.
       return run(c, permissions::open_permission_settings, later,
                  Required<std::string>{"permission", read_permission_kind});
     }},
    {{"get_permission_statuses", false}, [](const Call& c) { return run(c, permissions::get_permission_statuses); }},
    {{"set_action_trigger", false},
     [](const Call& c) {
       // The last three inputs are all strings, so the compiler cannot notice two of them swapped;
       // their order has to be checked against the function by hand.
       return run(c, hotkey::set_action_trigger, app, hotkey_state, text("actionId"), text("recordingTrigger"),
                  text("shortcut"));
     }},
    {{"set_recording_trigger", false},
     [](const Call& c) {
       return run(c, hotkey::set_recording_trigger, app, hotkey_state, text("recordingTrigger"), text("shortcut"));
     }},
    {{"ensure_hotkey_modifier_listener", false},
     [](const Call& c) { return run(c, hotkey::ensure_hotkey_modifier_listener, app, hotkey_state); }},
    {{"get_paste_diagnostics", true}, [](const Call& c) { return run(c, clipboard::get_paste_diagnostics, app); }},
    {{"paste_at_cursor", true},
     [](const Call& c) {
       return run(c, clipboard::paste_at_cursor, app, text("text"), optional_boolean("chromiumOnly"),
                  Optional<std::string>{"pasteId", read_paste_id});
     }},
    {{"delete_dictation_audio", false},
     [](const Call& c) { return run(c, audio::delete_dictation_audio, app, text("entryId")); }},
    {{"read_dictation_audio", false},
     [](const Call& c) { return run(c, audio::read_dictation_audio, app, text("entryId")); }},
    {{"get_dictation_audio_path", false},
     [](const Call& c) { return run(c, audio::get_dictation_audio_path, app, text("entryId")); }},
    {{"write_dictation_audio", false},
     [](const Call& c) {
       return run(c, audio::write_dictation_audio, app, text("entryId"),
                  Required<std::vector<std::uint8_t>>{"audioBytes", read_bytes});
     }},
    {{"persist_dictation_audio", false},
     [](const Call& c) {
       return run(c, audio::persist_dictation_audio, app, text("entryId"), text("sourceFilePath"));
     }},
    {{"delete_recording_file", false},
     [](const Call& c) { return run(c, audio::delete_recording_file, app, text("filePath")); }},
    {{"read_recording_file", false}, [](const Call& c) { return run(c, audio::read_recording_file, app, text("filePath")); }},
    {{"cancel_recording", true}, [](const Call& c) { return run(c, audio::cancel_recording, audio_state); }},
    {{"log_voice_relay_diagnostics", false},
     [](const Call& c) {
       return run(c, voice_relay_diagnostics::log_voice_relay_diagnostics, Required<Json>{"event", read_relay_event});
     }},
    {{"get_lid_mic_state", false}, [](const Call& c) { return run(c, lid_state::get_lid_mic_state); }},
    {{"log_recording_diagnostics", false},
     [](const Call& c) {
       // A null or missing peakDb is accepted, while the other three arguments must be there.
       return run(c, audio::log_recording_diagnostics, Required<float>{"durationSecs", read_f32},
                  Optional<float>{"peakDb", read_f32}, boolean("isSilent"), text("reason"));
     }},
    {{"stop_recording", true}, [](const Call& c) { return run(c, audio::stop_recording, audio_state); }},
    {{"is_recording_active", false}, [](const Call& c) { return run(c, audio::is_recording_active, audio_state); }},
    {{"list_input_devices", false}, [](const Call& c) { return run(c, audio::list_input_devices); }},
    {{"start_recording", true},
     [](const Call& c) {
       return run(c, audio::start_recording, app, audio_state, optional_boolean("streamPcm"),
                  optional_text("deviceName"));
     }},
};

const Row* find_row(std::string_view name) {
  // Names are compared exactly, and the first match wins, so a second row with the same name would
  // not be reached.
  for (const Row& row : kRows)
    if (row.info.name == name) return &row;
  return nullptr;
}

// Every request gets exactly one answer, even when a body throws.
void answer(const Row& row, AppHandle& app, const CommandRequest& request) {
  Result<Json> outcome;
  const Call call{app, request};
  try {
    // The window is checked before the entry runs, so a call from another window is refused
    // without its arguments being decoded.
    if (!row.window.empty() && request.window_label != row.window) outcome = fail(config::acl_refusal(request.name));
    else outcome = row.entry(call);
  } catch (const std::exception& e) {
    // An exception becomes an ordinary error outcome and takes the same way out as a refusal.
    outcome = fail(fmt::format("command {} failed: {}", request.name, e.what()));
  }
  // A body that took the responder answers by itself, so its successful return value is dropped.
  // An error is still sent from here, which means such a body must either use the responder or
  // fail, but not both, or the request would be answered twice.
  if (call.answered_by_body && outcome) return;
  // A request may come without a responder; the command has then run and its outcome is discarded.
  if (request.respond) request.respond(std::move(outcome));
}

}  // namespace

bool handle_command(AppHandle& app, CommandRequest& request) {
  const Row* row = find_row(request.name);
  // False means that the name is not in this table, and the request is left unchanged for the
  // caller.
  if (!row) return false;
  if (!row->info.async) {
    answer(*row, app, request);
    return true;
  }
  // The request is moved into the task, so the caller must not use it after an async command. The
  // row pointer stays valid because the table is static, but app is captured by reference and has
  // to outlive the task.
  app.spawn([&app, row, moved = std::move(request)]() { answer(*row, app, moved); });
  return true;
}

const std::vector<CommandInfo>& command_list() {
  // Built once, on the first call, and in table order, so the returned reference stays valid for
  // the life of the program.
  static const std::vector<CommandInfo> list = [] {
    std::vector<CommandInfo> out;
    for (const Row& row : kRows) out.push_back(row.info);
    return out;
  }();
  return list;
}

}  // namespace app_lib
