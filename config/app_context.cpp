// The configuration record and the application context built from it at start-up.
#include "config/app_context.h"

#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

#include "config/command_permissions.h"
#include "config/window_icon.h"

namespace app_lib::config {
namespace {

constexpr const char* kProductName = "VUMO Razuv";
constexpr const char* kVersion = "1.3.3";
constexpr const char* kIdentifier = "com.vumo.voice";
constexpr const char* kDevUrl = "http://localhost:1420/";
// Joined to the hosts with plain concatenation, which keeps the double braces. Passed through
// fmt::format as a format string, "{{target}}" would shrink to "{target}".
constexpr const char* kUpdatePath = "/api/v1/updates/check/{{target}}/{{arch}}/{{current_version}}";
// The public half of the update-signing key (minisign form). The development pair was made with
// tools/update_keygen; its secret half stays outside the repository.
constexpr const char* kUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEQ3MzQ3RjcxNzQ3NzUxNzIKUldSeVVYZDBjWDgwMXhRNWNTZVFtckV3"
    "SlNyK3RRejZoSTNHdTNzUGdyMGNKZmxIL0xJTFUxdjAK";

// Accepts plain decimal digits that fill the whole text. "0" passes, while "", "01", "+1", "3.1"
// and a value too large for unsigned give nothing.
std::optional<unsigned> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// "scheme://host[:port][/path]" with a loopback or named host; enough for the dev server constant.
Result<DevServer> parse_dev_url(std::string_view url) {
  DevServer out;
  out.url = std::string(url);
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return fail(fmt::format("invalid URL {}", url));
  out.scheme = std::string(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  auto colon = authority.rfind(':');
  std::string_view host = authority.substr(0, colon);
  if (host.empty()) return fail(fmt::format("invalid URL {}: no host", url));
  out.host = std::string(host);
  if (colon == std::string_view::npos) {
    // Only https gets 443; any other scheme without a port gets 80.
    out.port = out.scheme == "https" ? 443 : 80;
  } else {
    auto port = parse_number(authority.substr(colon + 1));
    // A colon with nothing after it fails here too, since parse_number refuses empty text.
    if (!port || *port == 0 || *port > 65535) return fail(fmt::format("invalid URL {}: bad port", url));
    out.port = *port;
  }
  return out;
}

}  // namespace

// Gives back exactly the text parse_semver accepted, because leading zeros are refused there.
std::string SemVer::text() const { return fmt::format("{}.{}.{}", major, minor, patch); }

std::optional<SemVer> parse_semver(std::string_view text) {
  unsigned parts[3];
  for (int i = 0; i < 3; ++i) {
    auto dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    auto n = parse_number(text.substr(0, dot));
    if (!n) return std::nullopt;
    parts[i] = *n;
    text.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  if (!text.empty()) return std::nullopt;
  return SemVer{parts[0], parts[1], parts[2]};
}

Result<AppConfig> build_config() {
  AppConfig c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  // build_context dereferences the parsed version without testing it, so a version that does not
  // parse has to be stopped here.
  if (!parse_semver(c.version)) return fail(fmt::format("invalid version {}", c.version));

  c.main_window = MainWindowConfig{};

  c.dev_url = kDevUrl;
  auto dev = parse_dev_url(c.dev_url);
  if (!dev) return fail(dev.error());
  c.dev_server = std::move(*dev);
  c.frontend_dist = "../dist";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

  c.updater.endpoints = {std::string("https://api.vumo.app") + kUpdatePath,
                         std::string("https://updates.vumo.app") + kUpdatePath};
  c.updater.pubkey = kUpdatePubkey;
  c.plugins = nlohmann::json::object();
  // The JSON copy is made from the typed record, so the endpoints and the key must be set before
  // this line for the two to agree.
  c.plugins["updater"] = {{"endpoints", c.updater.endpoints}, {"pubkey", c.updater.pubkey}};
  return c;
}

// Runs in a fixed order: the configuration first, since the package information is taken from it,
// then the icon, the permissions and the assets. A failed step throws, so the caller gets a
// complete context or none.
AppContext build_context(AssetTable assets) {
  AppContext ctx;
  auto config = build_config();
  if (!config) throw std::runtime_error(config.error());
  ctx.config = std::move(*config);

  ctx.package.name = ctx.config.product_name;
  ctx.package.description = "VUMO Razuv \u2014 Cross-platform voice-to-text";
  ctx.package.authors = "The VUMO Razuv developers";
  ctx.package.crate_name = "vumo-voice";
  ctx.package.version = *parse_semver(ctx.config.version);

  // Four bytes per pixel make 32 * 32 * 4 = 4096 bytes. The icon is handed on as a bare view of
  // the pixels, so its dimensions and length have to agree before the view is made.
  if (kDefaultWindowIconWidth != 32 || kDefaultWindowIconHeight != 32 || kDefaultWindowIconSize != 32 * 32 * 4)
    throw std::runtime_error("the default window icon must be a 32 x 32 RGBA image");
  ctx.app_icon = std::nullopt;
  ctx.default_window_icon = {kDefaultWindowIconWidth, kDefaultWindowIconHeight,
                             {reinterpret_cast<const std::uint8_t*>(kDefaultWindowIconRgba), kDefaultWindowIconSize}};
  // A second view of the same pixels, not a copy. Neither view points into the context itself, so
  // moving the context leaves both valid.
  ctx.default_window_icon_rgba = ctx.default_window_icon.rgba;
  ctx.tray_icon = std::nullopt;

  auto permissions = resolve_command_permissions(plugin_manifests(), permission_groups());
  if (!permissions) throw std::runtime_error(permissions.error());
  ctx.permissions = std::move(*permissions);

  ctx.assets = std::move(assets);
  return ctx;
}

}  // namespace app_lib::config
