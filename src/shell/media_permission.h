#pragma once
// Microphone input for the application's own pages (the settings' level meters): the web view's
// media-stream support, and its permission requests answered by origin. Only pages of the
// application's own scheme may open the microphone or read the device names; every other origin
// is refused, whatever it asks.
#include <string_view>

#include <webkit2/webkit2.h>

namespace app_lib::shell {

void enable_page_microphone(WebKitSettings* settings);

// Answers the view's permission requests from now on.
void answer_media_permissions(WebKitWebView* view);

// Whether a page address belongs to the application's own scheme.
bool is_own_page(std::string_view uri);

}  // namespace app_lib::shell
