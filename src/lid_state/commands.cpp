// Placeholder bodies until this module lands; each answers that it is not available yet.
#include "lib/commands.h"

namespace app_lib::lid_state {

Result<Json> get_lid_mic_state() {
  return fail("get_lid_mic_state is not available in this build");
}

Result<Json> log_recording_diagnostics(float /*duration_secs*/, std::optional<float> /*peak_db*/, bool /*is_silent*/, const std::string& /*reason*/) {
  return fail("log_recording_diagnostics is not available in this build");
}

}  // namespace app_lib::lid_state
