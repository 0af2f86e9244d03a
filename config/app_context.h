#pragma once
// The application context: everything fixed when the program is built (configuration record,
// package information, command permissions, embedded web assets), constructed once at start-up.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace app_lib::config {

// The main window as the shell creates it when the event loop starts. Fields that the shell's
// window record has and this program leaves at their defaults are listed too, so the record reads
// whole.
struct MainWindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // no fragment: the main window's component
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 950;
  double height = 700;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "VUMO Razuv";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> theme;  // none: follows the system appearance
  // The page extends under a transparent title bar and the title text is not drawn.
  std::string title_bar_style = "overlay";
  bool hidden_title = true;
  bool accept_first_mouse = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  unsigned char background[4] = {255, 255, 255, 255};  // opaque white before and behind the page
  // "disabled": the page keeps its full pace while hidden (the dictation flow lives there).
  std::string background_throttling = "disabled";
  bool background_throttling_disabled = true;
  std::string scroll_bar_style = "default";
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // minisign public key file, Base64 (152 characters)
};

struct DevServer {
  std::string scheme;
  std::string host;
  unsigned port = 0;
  std::string path;
  std::string url;  // as written
};

struct SecurityConfig {
  std::optional<std::string> csp;      // none: pages are served without a policy
  std::optional<std::string> dev_csp;  // none
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  bool isolation = false;
  std::map<std::string, std::string> headers;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  MainWindowConfig main_window;  // the only window definition
  bool macos_private_api = true;
  bool global_script_api = false;  // pages reach the shell only through the bridge client
  SecurityConfig security;
  std::string dev_url;
  DevServer dev_server;
  std::string frontend_dist;
  std::vector<std::string> icons;
  nlohmann::json plugins;  // {"updater": {"endpoints": [...], "pubkey": "..."}}
  UpdaterConfig updater;
};

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses "MAJOR.MINOR.PATCH" without pre-release or build parts.
std::optional<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct Grant {
  bool local = true;
  std::vector<std::string> windows;   // whole-label wildcard patterns
  std::vector<std::string> webviews;  // the same, for the calling webview's label
  std::optional<std::string> scope;
};

class CommandPermissions {
 public:
  // The grants that admit the call, or nothing when it is refused.
  std::optional<std::vector<Grant>> command_permitted(std::string_view command, std::string_view window_label,
                                                      std::string_view webview_label, bool local_origin) const;
  std::size_t command_count() const;
  std::vector<std::string> commands() const;  // every command with a grant, in name order

  struct Impl;
  std::shared_ptr<const Impl> impl;
};

struct ServedAsset {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
};

class AssetTable {
 public:
  // Plain bytes of the entry with exactly this key, or nothing (missing, or a damaged stream).
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  // Resolves a request path of a page (with the fallbacks ending at the page).
  std::optional<ServedAsset> resolve_request(std::string_view path) const;
  std::vector<std::string> keys() const;
  std::vector<std::string> script_hashes() const;
  // The script hashes plus the inline-script hashes of that page (used only under a policy).
  std::vector<std::string> hashes_for(std::string_view key) const;

  struct Entry {
    std::string key;
    const unsigned char* data;
    std::size_t size;
  };
  std::vector<Entry> entries;
  std::vector<std::string> hashes;
  std::map<std::string, std::vector<std::string>> page_hashes;
};

// The table compiled into the program.
AssetTable embedded_assets();

// Percent-decodes a request path; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view path);
// Content type by the key's extension.
std::string mime_type_for(std::string_view key);

struct WindowIcon {
  unsigned width = 0;
  unsigned height = 0;
  std::span<const std::uint8_t> rgba;  // refers to the pixels compiled into the program
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::optional<std::vector<std::uint8_t>> app_icon;  // none
  WindowIcon default_window_icon;
  std::span<const std::uint8_t> default_window_icon_rgba;  // 32 x 32, the same pixels
  std::optional<std::vector<std::uint8_t>> tray_icon;  // none: the tray draws its own
  CommandPermissions permissions;
  AssetTable assets;
};

// The configuration record; cannot fail but for a constant that does not parse.
Result<AppConfig> build_config();

// Builds the whole context. Throws std::runtime_error when a constant fails to parse, which the
// start-up thread turns into the exit with status 101.
AppContext build_context(AssetTable assets);

}  // namespace app_lib::config
