// The per-recording diagnostics line: the web UI's silence verdict for each finished recording.
#include <fmt/format.h>

#include "audio/commands.h"
#include "base/logging.h"

namespace app_lib::audio {
namespace {

// Debug form of an optional float: Some(value) with at least one decimal, or None.
std::string debug_peak(std::optional<float> peak_db) {
  if (!peak_db) return "None";
  std::string v = fmt::format("{}", *peak_db);
  if (v.find_first_of(".eEn") == std::string::npos) v += ".0";
  return "Some(" + v + ")";
}

}  // namespace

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

}  // namespace app_lib::audio
