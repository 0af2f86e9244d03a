// Lid and microphone state for the silent-recording notice.
#include "lid_state/commands.h"

#include "lid_state/lid_state.h"
#include "platform/backends.h"

namespace app_lib::lid_state {

Result<Json> get_lid_mic_state() {
  auto closed = clamshell_closed();
  auto built_in = default_input_is_built_in(*platform::backends().audio_host);
  Json out;
  out["clamshellClosed"] = closed ? Json(*closed) : Json(nullptr);
  out["defaultInputIsBuiltIn"] = built_in ? Json(*built_in) : Json(nullptr);
  return out;
}

}  // namespace app_lib::lid_state
