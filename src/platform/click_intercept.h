#pragma once
// Pointer buttons on one window, seen before its page sees them, so native code can take clicks
// on parts of a window whose page must not handle them itself. The linux backend listens on the
// window's web view; the sim backend lets tests click.
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "base/geometry.h"
#include "base/native_window.h"
#include "base/result.h"

namespace app_lib::platform {

enum class PointerEdge { Press, Release };

// Gets the primary button's presses and releases at a point in window coordinates (logical
// points, origin at the window's top-left); answers true to keep the event from the page.
using PointerHandler = std::function<bool(PointerEdge, Point)>;

class ClickIntercept {
 public:
  virtual ~ClickIntercept() = default;
  // Installs the handler for the window, replacing an earlier one; on the main thread.
  virtual VoidResult attach(NativeWindow& window, PointerHandler handler) = 0;
};

namespace sim {

class SimClickIntercept final : public ClickIntercept {
 public:
  VoidResult attach(NativeWindow& window, PointerHandler handler) override;
  // A button edge at the window point; true when the handler kept it from the page. Without a
  // handler every event goes to the page.
  bool pointer(const std::string& label, PointerEdge edge, Point point);
  // Press and release at the same point.
  bool click(const std::string& label, Point point);
  int attachments(const std::string& label);

 private:
  std::mutex mutex_;
  std::map<std::string, PointerHandler> handlers_;
  std::map<std::string, int> attachments_;
};

}  // namespace sim
}  // namespace app_lib::platform
