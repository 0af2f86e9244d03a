#pragma once
// The desktop's status-icon facility, behind an interface: the linux backend is an AppIndicator
// (StatusNotifierItem, with the toolkit's fallback where no panel hosts one), the sim backend keeps
// what was asked for tests.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "tray/tray_images.h"

namespace app_lib::tray {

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
  // Whether the panel that hosts the icon is dark (then the light idle image shows).
  virtual bool panel_is_dark() = 0;
};

std::shared_ptr<IndicatorBackend> make_linux_indicator(shell::AppHandle& app);

// The application's backend: the one in its managed state (tests place a sim one), else the linux one.
IndicatorBackend& indicator_backend(shell::AppHandle& app);

}  // namespace app_lib::tray
