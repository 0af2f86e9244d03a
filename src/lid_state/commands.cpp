// Lid and microphone state for the silent-recording notice, and the per-recording diagnostics line.
#include "lid_state/commands.h"

#include <fmt/format.h>

#include "base/logging.h"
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

// Debug form of an optional float: Some(value) with at least one decimal, or None.
std::string debug_peak(std::optional<float> peak_db) {
  if (!peak_db) return "None";
  std::string v = fmt::format("{}", *peak_db);
  if (v.find_first_of(".eEn") == std::string::npos) v += ".0";
  return "Some(" + v + ")";
}

Result<Json> log_recording_diagnostics(float duration_secs, std::optional<float> peak_db, bool is_silent,
                                       const std::string& reason) {
  // The reason comes from the web UI: escaped so it cannot forge log lines.
  std::string safe_reason = logging::escape(reason);
  if (is_silent)
    logging::warn("app_lib::audio", "recording_diagnostics: DROPPED as silent — reason={} duration_secs={:.2f} peak_db={}",
                  safe_reason, duration_secs, debug_peak(peak_db));
  else
    logging::info("app_lib::audio", "recording_diagnostics: kept — reason={} duration_secs={:.2f} peak_db={}",
                  safe_reason, duration_secs, debug_peak(peak_db));
  return Json(nullptr);
}

}  // namespace app_lib::lid_state
