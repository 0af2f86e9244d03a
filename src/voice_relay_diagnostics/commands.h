#pragma once
// The voice relay diagnostics commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::voice_relay_diagnostics {

using shell::AppHandle;

// Checks the record's fields; the error is the reader's message for the refusal text.
Result<Json> decode_voice_relay_diagnostic_event(const Json& value);
Result<Json> log_voice_relay_diagnostics(const Json& event);

}  // namespace app_lib::voice_relay_diagnostics
