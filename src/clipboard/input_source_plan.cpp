/*
 * Decides whether a paste needs another keyboard layout, makes the switch and undoes it. The plan
 * is a plain table lookup; preparing carries it out and returns a transition, which the caller
 * hands to the restore after the keys. A put-back that failed can be tried later as an owed
 * source, under stricter rules because the user may have chosen another one since. The restore
 * delay and the diagnostics are derived from the same current source id.
 */
#include "clipboard/input_source_plan.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/logging.h"

namespace app_lib::clipboard {

namespace {
bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}
}  // namespace

const LayoutTable& apple_layout_table() {
  static const LayoutTable table{
      {"com.apple.keylayout.US", "com.apple.keylayout.ABC", "com.apple.keylayout.British",
       "com.apple.keylayout.Canadian", "com.apple.keylayout.Australian", "com.apple.keylayout.USInternational-PC"},
      {"com.apple.keylayout.US", "com.apple.keylayout.ABC"}};
  return table;
}

const LayoutTable& linux_layout_table() {
  static const LayoutTable table{
      {"xkb:us", "xkb:gb", "xkb:ca(eng)", "xkb:au", "xkb:us(intl)", "xkb:us(altgr-intl)",
       "xkb:us::eng", "xkb:gb:extd:eng", "xkb:gb::eng", "xkb:ca:eng:eng", "xkb:us:intl:eng", "xkb:us:altgr-intl:eng"},
      {"xkb:us", "xkb:us::eng"}};
  return table;
}

// An unknown id plans no switch, since there would be nothing to go back to. With the Linux table,
// "xkb:gb" gives an empty transition, while "xkb:de" gives {"xkb:de", true}. Matching is exact, so
// a variant that is not listed counts as needing a switch.
InputSourceTransition plan_input_source_transition(const std::optional<std::string>& id, const LayoutTable& table) {
  if (!id || contains(table.no_switch, *id)) return {};
  return {*id, true};
}

Result<InputSourceTransition> prepare_input_source_for_paste(platform::InputSourceSession& sources,
                                                             const LayoutTable& table, AttemptedSwitch* attempted) {
  auto current = sources.current_id();
  if (!current) return fail(fmt::format("Failed to read the keyboard input source: {}", current.error()));
  auto plan = plan_input_source_transition(*current, table);
  if (!plan.switched) return plan;
  // No plain layout enabled: the keystroke goes out with the current one.
  auto targets = sources.enabled_among(table.switch_targets);
  // A failed listing is treated like an empty one. The empty transition, not `plan`, is returned
  // because nothing was switched, so the later restore has nothing to do.
  if (!targets || targets->empty()) return InputSourceTransition{};
  // Must stay ahead of `select`: on a failure the caller gets no transition back, and this record
  // is then its one way to know what to undo.
  if (attempted) *attempted = {plan, targets->front()};
  int status = sources.select(targets->front());
  if (status != 0) return fail(fmt::format("Failed to select keyboard input source (status {})", status));
  return plan;
}

VoidResult restore_input_source_after_paste(platform::InputSourceSession& sources,
                                            const InputSourceTransition& transition) {
  // No previous id means no switch was made, so the sources are not even asked.
  if (!transition.previous_id) return {};
  auto current = sources.current_id();
  if (!current) return fail(fmt::format("Failed to read the keyboard input source: {}", current.error()));
  // Compares two optionals: a current source without an id differs from the previous one, and the
  // restore goes on.
  if (*current == transition.previous_id) return {};
  // Asking for the one id finds out whether it is still enabled. If it was removed since the
  // switch, the list is empty and the restore fails without selecting anything.
  auto enabled = sources.enabled_among({*transition.previous_id});
  if (!enabled) return fail("Failed to list available keyboard input sources");
  if (enabled->empty()) return fail(fmt::format("Failed to restore keyboard input source {}", *transition.previous_id));
  int status = sources.select(enabled->front());
  if (status != 0) return fail(fmt::format("Failed to select keyboard input source (status {})", status));
  return {};
}

// With "xkb:de" owed and "xkb:us" left by the paste: current "xkb:de" is Back, "xkb:fr" is
// Dropped, and "xkb:us" leads to a select, whose failure leaves the debt standing. A current
// source without an id also differs from the selected one and drops the debt.
OwedOutcome put_back_owed_input_source(platform::InputSourceSession& sources, const OwedInputSource& owed) {
  auto current = sources.current_id();
  if (!current) return OwedOutcome::StillOwed;
  if (*current == owed.previous_id) return OwedOutcome::Back;
  // The user, or the desktop, has chosen since: that choice stays.
  if (*current != owed.selected_id) return OwedOutcome::Dropped;
  auto enabled = sources.enabled_among({owed.previous_id});
  if (!enabled) return OwedOutcome::StillOwed;
  if (enabled->empty()) return OwedOutcome::Dropped;
  return sources.select(enabled->front()) == 0 ? OwedOutcome::Back : OwedOutcome::StillOwed;
}

std::chrono::milliseconds clipboard_restore_delay(bool is_input_method) {
  return is_input_method ? kInputMethodClipboardRestoreDelay : kClipboardRestoreDelay;
}

std::chrono::milliseconds current_clipboard_restore_delay_for_paste(platform::InputSourceSession& sources) {
  // A framework that does not answer: the paste's switch fails on it in a moment.
  auto current = sources.current_id();
  // A failed read becomes no id, so the input method question is skipped and the shorter delay of
  // 250 ms applies.
  auto id = current ? *current : std::nullopt;
  bool ime = id && sources.is_input_method(*id);
  if (ime) {
    logging::info("app_lib::clipboard::linux", "Using extended clipboard restore delay for input source {}", *id);
  }
  return clipboard_restore_delay(ime);
}

// Without an id the source does not count as an input method, whatever `is_ime` says. For "xkb:de"
// and false the result is a 250 ms delay and a planned switch. The switch is only a plan: it does
// not look at whether a target layout is enabled.
PasteDiagnostics build_paste_diagnostics(const std::optional<std::string>& id, bool is_ime, const LayoutTable& table) {
  bool ime = id && is_ime;
  return {id, ime, clipboard_restore_delay(ime), plan_input_source_transition(id, table).switched};
}

PasteDiagnostics current_paste_diagnostics(platform::InputSourceSession& sources, const LayoutTable& table) {
  // A failed read is reported as a null id, not as an error, so the diagnostics still get an
  // answer.
  auto current = sources.current_id();
  auto id = current ? *current : std::nullopt;
  return build_paste_diagnostics(id, id && sources.is_input_method(*id), table);
}

Json paste_diagnostics_json(const PasteDiagnostics& d) {
  Json record = Json::object();
  record["pasteStrategy"] = "clipboard-cmd-v";
  record["currentInputSourceId"] = d.current_input_source_id ? Json(*d.current_input_source_id) : Json(nullptr);
  record["currentInputSourceIsIme"] = d.current_input_source_is_ime;
  record["clipboardRestoreDelayMs"] = static_cast<std::uint64_t>(d.clipboard_restore_delay.count());
  record["willSwitchToQwerty"] = d.will_switch_to_qwerty;
  return record;
}

}  // namespace app_lib::clipboard
