#pragma once
// The REST API under /api/v1/ (and, when switched on, the test-only endpoints under /__test/).
#include "control.h"
#include "http_server.h"

namespace devcloud {

HttpResponse handle_api(Control& control, const HttpRequest& request);

// The account behind a bearer token for the relay's `start`: null when unknown or revoked.
std::optional<Account> account_for_token(Control& control, const std::string& token);

}  // namespace devcloud
