// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

namespace app_lib::voice_relay_diagnostics {

Result<Json> decode_voice_relay_diagnostic_event(const Json& value) {
  if (!value.is_object()) return fail("expected a record");
  return value;
}

Result<Json> log_voice_relay_diagnostics(const Json& /*event*/) {
  return fail("log_voice_relay_diagnostics is not available in this build");
}

}  // namespace app_lib::voice_relay_diagnostics
