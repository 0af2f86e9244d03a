/*
 * Screens a link and then hands it to the desktop's default application. open_url runs the check
 * first and calls the launcher it was given only if that passes, so a refused link starts nothing.
 * The real launcher briefly swaps the process umask for the one stored by remember_user_umask,
 * which has to be called before the first launch to have an effect.
 */
#include "lib/link_opener.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/utf8.h"

namespace app_lib::lib {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_openable_url(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  for (std::size_t pos = 0; pos < url.size();) {
    auto c = text::next_code_point(url, pos);
    if (!c || is_white_space(*c) || text::is_control(*c)) return false;
  }
  return true;
}

namespace {
// -1 means no mask was remembered; launches then leave the umask alone.
std::atomic<int> g_user_umask{-1};
}  // namespace

void remember_user_umask(unsigned mask) { g_user_umask.store(static_cast<int>(mask)); }

VoidResult launch_default_handler(const std::string& url) {
  GError* error = nullptr;
  const int user_mask = g_user_umask.load();
  // A child process inherits the umask, so the user's must be in place before the launch.
  const mode_t own_mask = user_mask >= 0 ? ::umask(static_cast<mode_t>(user_mask)) : 0;
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  // Put back ahead of the error branch, so a failed launch also restores the program's own mask.
  if (user_mask >= 0) ::umask(own_mask);
  if (!launched) {
    std::unique_ptr<GError, decltype(&g_error_free)> owned(error, &g_error_free);
    return fail(owned && owned->message ? owned->message : "no application handles this link");
  }
  return {};
}

Result<Json> open_url(const std::string& url, const UrlLauncher& launch) {
  if (!is_openable_url(url)) return fail("Refusing to open unsafe URL: " + url);
  if (auto launched = launch(url); !launched) return fail("Failed to open URL: " + launched.error());
  return Json(nullptr);
}

}  // namespace app_lib::lib
