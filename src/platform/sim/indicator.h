/*
 * Holds the latest state of each icon for a test to inspect, and lets the test play a menu choice
 * or make creation fail.
 */
#pragma once
// The recording stand-in of the status icon, for tests.
#include <map>
#include <mutex>
#include <optional>

#include "platform/indicator.h"

namespace app_lib::platform::sim {

class SimIndicator final : public IndicatorBackend {
 public:
  // Later image and title changes go to the two fields beside the description, which keeps the
  // values given at creation; menu text changes inside the description.
  struct Icon {
    IconDescription description;
    TrayImage image;
    std::string title;
  };
  bool exists(const std::string& id) override;
  VoidResult create(const IconDescription& description) override;
  VoidResult set_image(const std::string& id, TrayImage image) override;
  VoidResult set_title(const std::string& id, const std::string& title) override;
  VoidResult set_menu_text(const std::string& id, const std::string& item_id, const std::string& text) override;
  bool panel_is_dark() override { return dark_panel; }

  // A copy taken at the call, which later changes do not reach; nullopt for an unknown id.
  std::optional<Icon> icon(const std::string& id);
  // Chooses a menu item as the user would.
  void choose(const std::string& id, const std::string& item_id);

  int created = 0;
  bool dark_panel = false;
  // While set, every create fails with this text and `created` stays as it is.
  std::optional<std::string> fail_create;

 private:
  std::mutex mutex_;
  std::map<std::string, Icon> icons_;
};

}  // namespace app_lib::platform::sim
