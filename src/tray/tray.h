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

// The title that stands in for a tooltip, one for each status, in the interface language.
struct StatusTitles {
  std::string idle;
  std::string recording;
  std::string transcribing;
  bool operator==(const StatusTitles&) const = default;
};
// The English ones the icon starts with ("VUMO Razuv is idle" and so on).
StatusTitles english_titles(const std::string& product_name);

// What a status looks like: the image, whether it follows the panel's colours (the idle image,
// dark or light by the panel), and its title.
struct StatusLook {
  TrayImage image;
  bool follows_panel;
  std::string title;
};
StatusLook look_for(TrayStatus status, const StatusTitles& titles);
// The idle image that shows on a panel of that darkness.
TrayImage panel_image(bool dark_panel);

inline constexpr const char* kIconId = "main";
inline constexpr const char* kOpenItem = "open-window";
inline constexpr const char* kQuitItem = "quit";

// The menu's texts and the status titles in the interface language. The icon starts with the
// English ones ("Open " and the product name, "Quit", the English titles) and keeps them until the
// main window's page sends its own; the title of the status shown now changes at once, the others
// when their status comes.
struct TrayTexts {
  std::string open_window;
  std::string quit;
  StatusTitles titles;
};
VoidResult set_texts(const TrayTexts& texts);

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
