#pragma once
// Is an editable element focused in the frontmost application; is it a Chromium browser; is it
// built on Chromium at all.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/frontmost.h"

namespace app_lib::surrounding_text {

// Where the checks look, and the clock the search's deadline is measured with.
struct FocusPlatform {
  platform::Frontmost* frontmost = nullptr;
  platform::Accessibility* accessibility = nullptr;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

FocusPlatform& system_focus_platform();

bool is_chromium_browser_bundle_id(std::string_view id);
// Names of the files in a program's own folder: true when Chromium's runtime files are among them.
bool frameworks_dir_is_chromium_based(const std::vector<std::string>& names);
// Reads the files of the folder that holds the program's real executable; an unreadable folder
// gives false.
bool bundle_path_is_chromium_based(const std::filesystem::path& folder);

bool ax_element_is_editable(const platform::AxElementInfo& info);

std::optional<std::int32_t> frontmost_app_pid(FocusPlatform& platform);
bool frontmost_app_is_chromium_browser(FocusPlatform& platform);
bool frontmost_app_is_chromium_based(FocusPlatform& platform);
bool is_focused_on_input_field(FocusPlatform& platform);
bool frontmost_tree_has_focused_editable_descendant(FocusPlatform& platform);

}  // namespace app_lib::surrounding_text
