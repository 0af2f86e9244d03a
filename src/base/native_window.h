#pragma once
// What the platform backends need of a window: its label and the native widgets behind it. The
// shell's windows are native windows; the platform layer never sees more of them.
#include <string>

namespace app_lib {

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual const std::string& label() const = 0;
  // The GtkWindow* and the WebKitWebView* behind the window (nullptr in tests).
  virtual void* native_window() = 0;
  virtual void* native_webview() = 0;
};

}  // namespace app_lib
