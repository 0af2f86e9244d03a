#pragma once
// Which keyboard input source the paste keystroke is typed with: layouts that type V as V need no
// switch; any other source is switched to a plain US layout for the keystroke and back afterwards.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_source.h"
#include "base/result.h"

namespace app_lib::clipboard {

struct LayoutTable {
  std::vector<std::string> no_switch;       // ids that paste as they are (exact, case-sensitive)
  std::vector<std::string> switch_targets;  // ids selected for the keystroke, first enabled one wins
};

// The desktop layout ids of the other platform's build, kept so both tables share one rule.
const LayoutTable& apple_layout_table();
// XKB groups ("xkb:us") and IBus layout engines ("xkb:us::eng").
const LayoutTable& linux_layout_table();

struct InputSourceTransition {
  std::optional<std::string> previous_id;  // present exactly when a switch was made (or planned)
  bool switched = false;
  bool operator==(const InputSourceTransition&) const = default;
};

InputSourceTransition plan_input_source_transition(const std::optional<std::string>& id, const LayoutTable& table);

// A switch as the main thread asks for it: the transition, and the source selected in its place.
struct AttemptedSwitch {
  InputSourceTransition transition;
  std::string selected_id;
};

// `attempted` (when given) gets the switch before it is asked for: a select that failed or answered
// too late may have switched all the same, and the caller puts the source back with it. A framework
// that does not answer fails the preparation: the keys are not typed under a source nobody knows.
Result<InputSourceTransition> prepare_input_source_for_paste(platform::InputSourceSession& sources,
                                                             const LayoutTable& table,
                                                             AttemptedSwitch* attempted = nullptr);
// Selects the previous source again unless it is the current one already.
VoidResult restore_input_source_after_paste(platform::InputSourceSession& sources,
                                            const InputSourceTransition& transition);

// A put-back that did not go through: the user's source, and the one the paste left in its place.
struct OwedInputSource {
  std::string previous_id;
  std::string selected_id;
};

enum class OwedOutcome {
  Back,       // the user's source is current (again)
  Dropped,    // another source was chosen since, or the user's one is gone: nothing to put back
  StillOwed,  // the framework did not answer, or refused: to be tried again
};
// Puts an owed source back while the paste's one is still current.
OwedOutcome put_back_owed_input_source(platform::InputSourceSession& sources, const OwedInputSource& owed);

// How long all of one paste's input-source work on the main thread (an owed put-back tried first,
// the restore delay's read, the switch and the put-back) may wait on the input method framework in
// all; also each diagnostics read and each retry of an owed put-back. Well inside the 2 s each
// step is given: a framework that is slow but answers holds the main thread this long per paste.
// Once it is spent, the framework counts as not answering for the rest of the paste.
inline constexpr std::chrono::milliseconds kInputMethodBudget{1000};

inline constexpr std::chrono::milliseconds kClipboardRestoreDelay{250};
inline constexpr std::chrono::milliseconds kInputMethodClipboardRestoreDelay{1500};

std::chrono::milliseconds clipboard_restore_delay(bool is_input_method);
// Reads the current source; logs when an input method extends the delay.
std::chrono::milliseconds current_clipboard_restore_delay_for_paste(platform::InputSourceSession& sources);

struct PasteDiagnostics {
  std::optional<std::string> current_input_source_id;
  bool current_input_source_is_ime = false;
  std::chrono::milliseconds clipboard_restore_delay{0};
  bool will_switch_to_qwerty = false;
};

PasteDiagnostics build_paste_diagnostics(const std::optional<std::string>& id, bool is_ime, const LayoutTable& table);
PasteDiagnostics current_paste_diagnostics(platform::InputSourceSession& sources, const LayoutTable& table);
// The command's JSON record, keys in their fixed order.
Json paste_diagnostics_json(const PasteDiagnostics& diagnostics);

}  // namespace app_lib::clipboard
