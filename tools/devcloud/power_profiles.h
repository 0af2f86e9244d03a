#pragma once
// Per-application rules ("power profiles") of an account in its active context, and the
// applications seen in that account's dictations, offered as rule triggers.
#include <cstdint>
#include <optional>
#include <string>

#include "control.h"
#include "http_server.h"

namespace devcloud {

// The answer for /api/v1/power-profiles[/{id}] and /api/v1/detected-apps; none for other paths.
std::optional<HttpResponse> handle_power_profiles(Control& control, const HttpRequest& request, const std::string& path,
                                                  int64_t account_id, const std::string& context);

// What is wrong with a rule body, as the client's own reading of a rule would find it; none when
// it is a valid body.
std::optional<std::string> invalid_power_profile_body(const Json& body);

}  // namespace devcloud
