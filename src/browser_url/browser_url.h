#pragma once
// Which web site the frontmost browser shows: the lower-case host of its active page.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app_lib::browser_url {

struct SupportedBrowser {
  std::string_view app_id;
  std::string_view display_name;
};

// The supported browsers, by exact application id; none for any other application.
std::optional<SupportedBrowser> supported_browser(std::string_view app_id);

// The host of a URL (user name, password, port, path, query and fragment dropped; ASCII letters
// lower-cased); none when what remains is no host name with a dot.
std::optional<std::string> extract_domain(std::string_view url);

// Reads the URL of the browser's active page; the error says why it could not.
using UrlReader = std::function<Result<std::string>()>;

// The domain, or "" for an unsupported application or any failure (only logged, domains only).
std::string frontmost_website_domain(const std::string& app_id, const UrlReader& read_url);


}  // namespace app_lib::browser_url
