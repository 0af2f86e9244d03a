// The configuration record and the application context built from it.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sodium.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "config/app_context.h"
#include "shell/main_window_options.h"

namespace app_lib::config {
namespace {

std::vector<unsigned char> base64_decode(const std::string& text) {
  std::vector<unsigned char> out(text.size());
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return {};
  out.resize(len);
  return out;
}

AppContext context() { return build_context(AssetTable{}); }

TEST(Config, IdentityAndPackageInformation) {
  auto ctx = context();
  EXPECT_EQ(ctx.config.product_name, "VUMO Razuv");
  EXPECT_EQ(ctx.config.version, "1.3.3");
  EXPECT_EQ(ctx.config.identifier, "com.vumo.voice");
  EXPECT_EQ(ctx.package.name, "VUMO Razuv");
  EXPECT_EQ(ctx.package.version, (SemVer{1, 3, 3}));
  EXPECT_EQ(ctx.package.version.text(), "1.3.3");
  EXPECT_EQ(ctx.package.description, "VUMO Razuv \xE2\x80\x94 Cross-platform voice-to-text");
  EXPECT_EQ(ctx.package.description.size(), 43u);
  EXPECT_EQ(ctx.package.crate_name, "vumo-voice");
  EXPECT_FALSE(ctx.package.authors.empty());
}

TEST(Config, MainWindowDefinition) {
  auto ctx = context();
  const MainWindowConfig& w = ctx.config.main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "VUMO Razuv");
  EXPECT_EQ(w.width, 950);
  EXPECT_EQ(w.height, 700);
  EXPECT_EQ(w.title_bar_style, "overlay");
  EXPECT_TRUE(w.hidden_title);
  EXPECT_EQ(std::vector<unsigned>(w.background, w.background + 4), (std::vector<unsigned>{255, 255, 255, 255}));
  EXPECT_EQ(w.background_throttling, "disabled");
  EXPECT_TRUE(w.visible && w.focus && w.focusable && w.resizable && w.decorations && w.closable && w.shadow);
  EXPECT_FALSE(w.center || w.x || w.y || w.transparent || w.always_on_top || w.skip_taskbar || w.fullscreen);
  EXPECT_FALSE(w.accept_first_mouse);

  shell::WindowOptions o = shell::main_window_options(w);
  EXPECT_EQ(o.label, "main");
  EXPECT_EQ(o.url_fragment, "");
  EXPECT_EQ(o.title, "VUMO Razuv");
  EXPECT_EQ(o.width, 950);
  EXPECT_EQ(o.height, 700);
  EXPECT_FALSE(o.position);
  EXPECT_TRUE(o.visible && o.focus && o.decorations && o.resizable);
  EXPECT_FALSE(o.transparent || o.always_on_top || o.skip_taskbar);
  ASSERT_TRUE(o.background);
  EXPECT_EQ(*o.background, (std::array<unsigned char, 4>{255, 255, 255, 255}));
  EXPECT_TRUE(o.disable_background_throttling);
}

TEST(Config, BuildSecurityAndPackagingSections) {
  auto ctx = context();
  const AppConfig& c = ctx.config;
  EXPECT_TRUE(c.macos_private_api);
  EXPECT_FALSE(c.global_script_api);
  EXPECT_FALSE(c.security.csp);
  EXPECT_FALSE(c.security.dev_csp);
  EXPECT_FALSE(c.security.freeze_prototype || c.security.asset_protocol_enabled || c.security.isolation);
  EXPECT_TRUE(c.security.asset_protocol_scope.empty() && c.security.headers.empty());
  EXPECT_EQ(c.dev_server.scheme, "http");
  EXPECT_EQ(c.dev_server.host, "localhost");
  EXPECT_EQ(c.dev_server.port, 1420u);
  EXPECT_EQ(c.dev_server.path, "/");
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_EQ(c.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                               "icons/icon.icns", "icons/icon.ico"}));
}

TEST(Config, UpdaterSectionHasTwoEndpointsOnTwoHostsAndNothingElse) {
  auto ctx = context();
  const auto& plugins = ctx.config.plugins;
  ASSERT_TRUE(plugins.is_object());
  ASSERT_EQ(plugins.size(), 1u);
  const auto& updater = plugins.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  ASSERT_EQ(updater.at("endpoints").size(), 2u);
  EXPECT_EQ(updater.at("endpoints"), nlohmann::json(ctx.config.updater.endpoints));
  EXPECT_EQ(updater.at("pubkey"), ctx.config.updater.pubkey);

  const std::string path = "/api/v1/updates/check/{{target}}/{{arch}}/{{current_version}}";
  std::vector<std::string> hosts;
  for (const auto& e : ctx.config.updater.endpoints) {
    ASSERT_TRUE(e.starts_with("https://")) << e;
    ASSERT_TRUE(e.ends_with(path)) << e;
    hosts.push_back(e.substr(8, e.size() - 8 - path.size()));
  }
  EXPECT_EQ(hosts[0], "api.vumo.app");  // the web UI's API host
  EXPECT_NE(hosts[0], hosts[1]);
  EXPECT_TRUE(hosts[1].ends_with(".vumo.app"));
}

TEST(Config, UpdatePublicKeyIsAMinisignEd25519Key) {
  ASSERT_GE(sodium_init(), 0);
  auto ctx = context();
  const std::string& pubkey = ctx.config.updater.pubkey;
  ASSERT_EQ(pubkey.size(), 152u);
  auto file_bytes = base64_decode(pubkey);
  ASSERT_EQ(file_bytes.size(), 114u);
  std::string file(file_bytes.begin(), file_bytes.end());
  // Two lines of 56 characters, each ended by a line feed.
  ASSERT_EQ(file[56], '\n');
  ASSERT_EQ(file[113], '\n');
  std::string comment = file.substr(0, 56), key_line = file.substr(57, 56);
  const std::string prefix = "untrusted comment: minisign public key: ";
  ASSERT_TRUE(comment.starts_with(prefix)) << comment;
  std::string key_id_hex = comment.substr(prefix.size());
  ASSERT_EQ(key_id_hex.size(), 16u);
  EXPECT_EQ(key_id_hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  auto key = base64_decode(key_line);
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key[0], 'E');
  EXPECT_EQ(key[1], 'd');
  // The comment names the key id as the hexadecimal of its little-endian number.
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", key[2 + 7 - i]);
  EXPECT_EQ(std::string(hex, 16), key_id_hex);
  unsigned char curve[crypto_scalarmult_curve25519_BYTES];
  EXPECT_EQ(crypto_sign_ed25519_pk_to_curve25519(curve, key.data() + 10), 0) << "not an Ed25519 point";
}

TEST(Config, DefaultWindowIconIsTheDecoded32PixelImage) {
  auto ctx = context();
  EXPECT_EQ(ctx.default_window_icon.width, 32u);
  EXPECT_EQ(ctx.default_window_icon.height, 32u);
  ASSERT_EQ(ctx.default_window_icon.rgba.size(), 4096u);
  EXPECT_EQ(ctx.default_window_icon_rgba.data(), ctx.default_window_icon.rgba.data());
  EXPECT_FALSE(ctx.app_icon);
  EXPECT_FALSE(ctx.tray_icon);

  auto png = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "icons" / "32x32.png";
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
  ASSERT_TRUE(pixbuf) << (error ? error->message : "");
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  bool same = true;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32 * 4; ++x)
      same = same && pixels[y * stride + x] == ctx.default_window_icon.rgba[std::size_t(y * 128 + x)];
  g_object_unref(pixbuf);
  EXPECT_TRUE(same) << "the compiled pixels differ from icons/32x32.png";
}

TEST(Config, TwoConstructionsAreIdentical) {
  auto a = context(), b = context();
  EXPECT_EQ(a.config.plugins, b.config.plugins);
  EXPECT_EQ(a.config.icons, b.config.icons);
  EXPECT_EQ(a.package.description, b.package.description);
  EXPECT_EQ(a.permissions.commands(), b.permissions.commands());
  EXPECT_EQ(a.permissions.command_count(), 115u);
  EXPECT_EQ(a.default_window_icon.rgba.data(), b.default_window_icon.rgba.data());
}

TEST(Config, SemanticVersions) {
  const std::pair<const char*, std::optional<SemVer>> cases[] = {
      {"1.3.3", SemVer{1, 3, 3}}, {"0.0.0", SemVer{0, 0, 0}}, {"10.20.30", SemVer{10, 20, 30}},
      {"1.3", std::nullopt},      {"1.3.3.1", std::nullopt},  {"01.3.3", std::nullopt},
      {"1.3.3-beta", std::nullopt}, {"1.3.3+build", std::nullopt}, {"a.b.c", std::nullopt},
      {"1..3", std::nullopt},     {"", std::nullopt},         {" 1.3.3", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_semver(text), expected) << text;
}

}  // namespace
}  // namespace app_lib::config
