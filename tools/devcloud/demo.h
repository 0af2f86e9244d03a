#pragma once
// The practice dictation before sign-in: short-lived demo tokens for the relay and the anonymous
// upload, both behind a per-client rate limit.
#include <optional>
#include <string>

#include "control.h"
#include "http_server.h"

namespace devcloud {

// The answer for /api/v1/voice-demo/token and /api/v1/anonymous-demos; none for other paths.
std::optional<HttpResponse> handle_demo_api(Control& control, const HttpRequest& request, const std::string& path);

// The answer for /__test/demo-limit (POST {"limit": n}: requests allowed per client and window,
// 0 refuses every one; {"reset": true} forgets what was counted); none for other paths.
std::optional<HttpResponse> handle_demo_test(const HttpRequest& request, const std::string& path);

// Whether the relay may take `token` as a demo token (issued and not expired).
bool is_demo_token(const std::string& token);

}  // namespace devcloud
