#pragma once
// The application context: everything fixed when the program is built (configuration record,
// package information, command permissions, embedded web assets), constructed once at start-up.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_lib::config {

struct MainWindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "VUMO Razuv";
  double width = 950;
  double height = 700;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool hidden_title = true;
  std::string title_bar_style = "overlay";
  unsigned char background[4] = {255, 255, 255, 255};
  bool background_throttling_disabled = true;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // minisign public key file, Base64
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  MainWindowConfig main_window;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
  nlohmann::json plugins;  // {"updater": {"endpoints": [...], "pubkey": "..."}}
  UpdaterConfig updater;
};

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct Grant {
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::string> scope;
};

class CommandPermissions {
 public:
  // The grants that admit the call, or nothing when it is refused.
  std::optional<std::vector<Grant>> command_permitted(std::string_view command, std::string_view window_label,
                                                      std::string_view webview_label, bool local_origin) const;
  std::size_t command_count() const;
  std::vector<std::string> commands() const;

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

  struct Entry {
    std::string key;
    const unsigned char* data;
    std::size_t size;
  };
  std::vector<Entry> entries;
  std::vector<std::string> hashes;
};

// The table compiled into the program.
AssetTable embedded_assets();

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::vector<std::uint8_t> default_window_icon_rgba;  // 32 x 32
  CommandPermissions permissions;
  AssetTable assets;
};

AppContext build_context(AssetTable assets);

}  // namespace app_lib::config
