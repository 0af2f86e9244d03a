#pragma once
// The desktop's status-icon facility, behind an interface: the linux backend is an AppIndicator
// (StatusNotifierItem, with the toolkit's fallback where no panel hosts one), the sim backend keeps
// what was asked for tests.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/tray_images.h"

namespace app_lib::platform {

struct MenuEntry {
  std::string id;  // empty for a separator
  std::string text;
};

struct IconDescription {
  std::string id;
  std::vector<MenuEntry> menu;
  std::string title;
  TrayImage image = TrayImage::IdleDark;
  bool menu_on_left_click = true;
  std::function<void(const std::string& item_id)> on_menu;
};

class IndicatorBackend {
 public:
  virtual ~IndicatorBackend() = default;
  virtual bool exists(const std::string& id) = 0;
  virtual VoidResult create(const IconDescription& description) = 0;
  virtual VoidResult set_image(const std::string& id, TrayImage image) = 0;
  virtual VoidResult set_title(const std::string& id, const std::string& title) = 0;
  // Relabels one menu item; its id and what choosing it does stay.
  virtual VoidResult set_menu_text(const std::string& id, const std::string& item_id, const std::string& text) = 0;
  // Whether the panel that hosts the icon is dark (then the light idle image shows).
  virtual bool panel_is_dark() = 0;
};

// Runs GTK work on the main thread and waits for its answer; fails when the loop is gone. Start-up
// hands the shell's dispatch to the backends that need it.
using MainThreadRunner = std::function<VoidResult(std::function<VoidResult()>)>;

}  // namespace app_lib::platform
