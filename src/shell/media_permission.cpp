/*
 * Decides the web view's permission requests: audio-only capture and device names are allowed for
 * the application's own pages, and the rest are denied with a warning. The settings switch for
 * media streams is separate from the signal handler that gives the answers.
 */
#include "shell/media_permission.h"

#include <string>

#include "base/logging.h"
#include "shell/gtk_window.h"

namespace app_lib::shell {
namespace {

constexpr const char* kTarget = "app_lib::shell";

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // A request that also wants a camera or the display does not count and is refused whole.
  const bool microphone = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
                          webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
                          !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
                          !webkit_user_media_permission_is_for_display_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
  const bool device_names = WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
  const char* uri = webkit_web_view_get_uri(view);
  if ((microphone || device_names) && uri && is_own_page(uri)) {
    webkit_permission_request_allow(request);
  } else {
    logging::warn(kTarget, "Refused a {} request of {}", G_OBJECT_TYPE_NAME(request), logging::quoted(uri ? uri : ""));
    webkit_permission_request_deny(request);
  }
  // TRUE marks the request as answered, so WebKit's default handling does not run.
  return TRUE;
}

}  // namespace

bool is_own_page(std::string_view uri) {
  const std::string_view origin = kAppOrigin;
  return uri == origin || (uri.starts_with(origin) && uri.size() > origin.size() &&
                           (uri[origin.size()] == '/' || uri[origin.size()] == '#' || uri[origin.size()] == '?'));
}

void enable_page_microphone(WebKitSettings* settings) { webkit_settings_set_enable_media_stream(settings, TRUE); }

void answer_media_permissions(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace app_lib::shell
