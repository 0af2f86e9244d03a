#pragma once
// Opens web links in the user's default browser. Only plain http(s) URLs without white space or
// control characters reach the desktop; everything else is refused before anything starts.
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app_lib::lib {

// True when the URL begins with "https://" or "http://" (byte-wise, case-sensitive) and none of
// its code points is Unicode White_Space or a C0/C1 control character. Malformed UTF-8 is refused.
bool is_openable_url(std::string_view url);

// Hands the URL to the desktop; the error is the reason the launch failed.
using UrlLauncher = std::function<VoidResult(const std::string& url)>;

// The desktop's default handler for the URL's scheme (GIO's default-application launch). It
// returns once the handler has been started, never waiting for a browser to exit.
VoidResult launch_default_handler(const std::string& url);
// The program creates its own files under a private mask; what it launches for a link gets the
// user's own mask back.
void remember_user_umask(unsigned mask);

// Checks the URL, then launches it. Null, "Refusing to open unsafe URL: {url}" or
// "Failed to open URL: {reason}".
Result<Json> open_url(const std::string& url, const UrlLauncher& launch);

}  // namespace app_lib::lib
