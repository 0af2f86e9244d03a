#pragma once
// Launch at login as an XDG autostart entry: "$XDG_CONFIG_HOME/autostart/com.vumo.voice.desktop"
// (default under ~/.config) that starts the executable without arguments. The entry is enabled
// when the file exists and is not marked Hidden; disabling removes the file.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app_lib::lib {

inline constexpr std::string_view kAutostartFileName = "com.vumo.voice.desktop";

class LaunchAtLogin {
 public:
  LaunchAtLogin(std::filesystem::path entry_path, std::filesystem::path executable, std::string app_name);

  // The current user's entry for this executable (/proc/self/exe).
  static Result<LaunchAtLogin> for_current_user(std::string app_name);

  Result<bool> is_enabled() const;
  VoidResult enable() const;
  VoidResult disable() const;

  const std::filesystem::path& entry_path() const { return entry_path_; }

 private:
  std::filesystem::path entry_path_;
  std::filesystem::path executable_;
  std::string app_name_;
};

// "$XDG_CONFIG_HOME/autostart" when that is an absolute path, else "$HOME/.config/autostart".
Result<std::filesystem::path> user_autostart_dir();

// The entry's text for the executable; fails for a path a desktop entry cannot carry.
Result<std::string> autostart_entry_text(const std::filesystem::path& executable, std::string_view app_name);

// Switches the entry only when the requested state differs from the one it reports; a state that
// cannot be read counts as off.
VoidResult apply_launch_at_login(const LaunchAtLogin& entry, bool enabled);

}  // namespace app_lib::lib
