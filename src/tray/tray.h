#pragma once
// The menu-bar icon: its Open and Quit menu, the dictation status in its image and title, and the
// activation policy (on Linux: whether the main window shows in the taskbar).
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "platform/tray_images.h"

namespace app_lib::tray {

using platform::TrayImage;

enum class ActivationPolicy { Regular = 0, Accessory = 1, Prohibited = 2 };

enum class TrayStatus { Idle, Recording, Transcribing };

std::optional<TrayStatus> parse_status(std::string_view text);

// What a status looks like: the image, whether it follows the panel's colours (the idle image,
// dark or light by the panel), and the title that stands in for a tooltip.
struct StatusLook {
  TrayImage image;
  bool follows_panel;
  std::string title;
};
StatusLook look_for(TrayStatus status, const std::string& product_name);
// The idle image that shows on a panel of that darkness.
TrayImage panel_image(bool dark_panel);

inline constexpr const char* kIconId = "main";
inline constexpr const char* kOpenItem = "open-window";
inline constexpr const char* kQuitItem = "quit";

// The menu's texts in the interface language. The icon starts with the English ones ("Open " and
// the product name, "Quit") and keeps them until the main window's page sends its own.
struct MenuTexts {
  std::string open_window;
  std::string quit;
};
VoidResult set_menu_texts(const MenuTexts& texts);

// Creates the icon with its menu (once), applies the activation policy from the main window's
// visibility and shows the idle status.
VoidResult initialize(shell::AppHandle& app);
VoidResult update_status(shell::AppHandle& app, TrayStatus status);
// Runs the change on the main thread and waits for it.
VoidResult set_activation_policy(shell::AppHandle& app, ActivationPolicy policy);
// The menu's answer to a chosen item.
void handle_menu_event(shell::AppHandle& app, const std::string& item_id);
// Shows and focuses `main` with the regular policy; failures leave it as it was.
void show_main_window(shell::AppHandle& app);

}  // namespace app_lib::tray
