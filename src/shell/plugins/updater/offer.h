#pragma once
// The update check's wire: the endpoint templates, which addresses may be used, and the answer.
//
// GET <endpoint with {{target}}, {{arch}} and {{current_version}} filled in>
//   204: no update.
//   200: {"version": "1.3.4", "date": "2026-12-01T09:00:00Z" | null, "notes": "..." | null,
//         "url": "https://.../vumo-voice-1.3.4-linux-x86_64.tar.gz",
//         "signature": "<the minisign signature file of the package, Base64>"}
//   anything else: this endpoint failed (the next one is asked).
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app_lib::shell::plugins::updater {

struct UpdateOffer {
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // the signature file's text
};

std::string fill_endpoint(std::string_view endpoint_template, std::string_view target, std::string_view arch,
                          std::string_view current_version);

// HTTPS always; plain HTTP only to a loopback address, and only when `allow_loopback_http`
// (development builds, for the local stand-in).
VoidResult check_update_url(std::string_view url, bool allow_loopback_http);

// The answer of one endpoint: an offer, none (204), or why this endpoint failed.
Result<std::optional<UpdateOffer>> parse_check_answer(long status, std::string_view body);

}  // namespace app_lib::shell::plugins::updater
