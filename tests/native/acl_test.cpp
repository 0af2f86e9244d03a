// Command permissions: the configured groups resolved into grants, and the per-call check.
#include <map>

#include <gtest/gtest.h>

#include "config/command_permissions.h"

namespace app_lib::config {
namespace {

// Labels of the configured windows other than main. The grant test below expects the listen grant
// to carry four windows, so adding a label here goes together with changing that count.
const char* const kAuxWindows[] = {"recording-overlay", "transcription-notification",
                                   "permission-restart-notification", "escape-cancel-notification"};

// Resolves the built-in manifests and groups afresh on each call, so no test shares a result with
// another. On failure the resolver's own error text is printed.
CommandPermissions configured() {
  auto p = resolve_command_permissions(plugin_manifests(), permission_groups());
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
  return *p;
}

// Passes one label as both the window and the webview label, so a grant naming either one lets the
// call through. Tests that must tell the two apart call command_permitted directly. Only the
// presence of a result counts here, not which grants it holds.
bool allowed(const CommandPermissions& p, std::string_view command, std::string_view window, bool local = true) {
  return p.command_permitted(command, window, window, local).has_value();
}

TEST(CommandPermissions, MainWindowGetsTheHundredAndFifteenCommandsByPlugin) {
  auto p = configured();
  // This total must agree with the per-plugin counts below, which add up to 115; granting one more
  // command changes both.
  EXPECT_EQ(p.command_count(), 115u);
  std::map<std::string, int> per_plugin;
  for (const auto& c : p.commands()) {
    EXPECT_TRUE(allowed(p, c, "main")) << c;
    // Skips the seven characters of "plugin:" and stops before the bar: in "plugin:event|listen"
    // the bar is at 12, so five characters, "event", are taken.
    per_plugin[c.substr(7, c.find('|') - 7)]++;
  }
  // The whole map is compared, so a plugin that is not listed fails the test just as a wrong count
  // does.
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 7},     {"event", 4},   {"image", 5},   {"menu", 22},
                                                     {"path", 8},    {"process", 2}, {"resources", 1},
                                                     {"sql", 4},     {"store", 14},  {"tray", 11},
                                                     {"updater", 5}, {"webview", 4}, {"window", 28}}));
}

// Walks every command known to the resolution for each auxiliary window, so a grant that reaches
// one of them by accident shows up as an extra name.
TEST(CommandPermissions, AuxiliaryWindowsGetOnlyEventsAndTheRestartNoteRestart) {
  auto p = configured();
  for (const char* window : kAuxWindows) {
    std::vector<std::string> got;
    for (const auto& c : p.commands())
      if (allowed(p, c, window)) got.push_back(c);
    std::vector<std::string> expected{"plugin:event|listen", "plugin:event|unlisten"};
    // The string_view makes this a comparison of text; two const char pointers would compare
    // addresses.
    if (std::string_view(window) == "permission-restart-notification") expected.push_back("plugin:process|restart");
    // Only the expected list is sorted. The names in got keep the order of commands(), so the test
    // also relies on that list being in ascending order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << window;
  }
}

TEST(CommandPermissions, CallsFromTheWindowsTheyAreMeantFor) {
  auto p = configured();
  struct Case {
    const char* command;
    const char* window;
    bool allowed;
  };
  // Grants are per command, not per plugin: main may call set_size but not set_position, though
  // both belong to window. The same holds for windows, where listening is open to the auxiliary
  // ones but emitting is not.
  const Case cases[] = {
      {"plugin:process|restart", "permission-restart-notification", true},
      {"plugin:process|restart", "recording-overlay", false},
      {"plugin:process|restart", "main", true},
      {"plugin:process|exit", "permission-restart-notification", false},
      {"plugin:event|listen", "escape-cancel-notification", true},
      {"plugin:event|unlisten", "transcription-notification", true},
      {"plugin:event|emit", "recording-overlay", false},
      {"plugin:event|emit_to", "transcription-notification", false},
      {"plugin:event|emit", "main", true},
      {"plugin:event|emit_to", "main", true},
      {"plugin:window|set_size", "main", true},
      {"plugin:window|start_dragging", "main", true},
      {"plugin:window|internal_toggle_maximize", "main", true},
      {"plugin:window|title", "main", true},
      {"plugin:window|set_position", "main", false},
      {"plugin:window|hide", "main", false},
      {"plugin:window|set_title", "main", false},
      {"plugin:webview|create_webview_window", "main", false},
      {"plugin:sql|execute", "main", true},
      {"plugin:sql|select", "main", true},
      {"plugin:store|get", "main", true},
      {"plugin:store|get", "recording-overlay", false},
      {"plugin:updater|download_and_install", "main", true},
      {"plugin:app|version", "main", true},
      {"plugin:app|shell_version", "main", true},
      {"plugin:clipboard-manager|read_text", "main", false},
      {"plugin:notification|notify", "main", false},
      {"plugin:global-shortcut|register", "main", false},
      {"plugin:log|log", "main", false},
      {"plugin:autostart|enable", "main", false},
      // Whole, case-sensitive names and labels.
      {"plugin:event|Listen", "main", false},
      {"plugin:event|listen ", "main", false},
      {"plugin:core:event|listen", "main", false},
      {"plugin:event|listen", "Main", false},
      {"plugin:event|listen", "main2", false},
      {"plugin:event|listen", "", false},
      {"plugin:event|listen", "settings", false},
      {"plugin:store|get", "*", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(p, c.command, c.window), c.allowed) << c.command << " from " << c.window;
}

TEST(CommandPermissions, ACommandReachedByTwoGroupsHasTwoGrants) {
  auto p = configured();
  // The webview label "x" differs from the window label, so the grant has to be found through the
  // window alone.
  auto restart = p.command_permitted("plugin:process|restart", "permission-restart-notification", "x", true);
  ASSERT_TRUE(restart);
  ASSERT_EQ(restart->size(), 1u);  // only the grant naming this window is returned
  EXPECT_EQ(restart->front().windows, std::vector<std::string>{"permission-restart-notification"});

  auto listen = p.command_permitted("plugin:event|listen", "permission-restart-notification", "x", true);
  ASSERT_TRUE(listen);
  ASSERT_EQ(listen->size(), 1u);
  // One grant covers all four auxiliary windows, while restart above comes from a grant naming a
  // single window. The main window's listen grant is separate and is not returned here.
  EXPECT_EQ(listen->front().windows.size(), 4u);

  auto main_listen = p.command_permitted("plugin:event|listen", "main", "main", true);
  ASSERT_TRUE(main_listen);
  ASSERT_EQ(main_listen->size(), 1u);
  const Grant& g = main_listen->front();
  EXPECT_TRUE(g.local);
  EXPECT_EQ(g.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(g.webviews.empty());
  EXPECT_FALSE(g.scope);
}

// The first test shows main passing for each of these commands, so the local flag alone turns the
// answer into a refusal.
TEST(CommandPermissions, PagesNotServedLocallyGetNothing) {
  auto p = configured();
  for (const auto& c : p.commands()) EXPECT_FALSE(allowed(p, c, "main", /*local=*/false)) << c;
}

TEST(CommandPermissions, LabelPatternsAreWholeLabelWildcards) {
  // A manifest gives the plugin name, its commands and its named sets. The "core:" prefix is
  // dropped in the command name, so listen of "core:event" is called as "plugin:event|listen".
  std::vector<PluginManifest> manifests{{"core:event", {"listen", "emit"}, {}}, {"process", {"restart", "exit"}, {}}};
  // A group lists window patterns, permissions and, optionally, webview patterns. The third group
  // has no window pattern, so emit can be reached only through a webview label.
  std::vector<PermissionGroup> groups{{{"note-*"}, {"core:event:allow-listen"}},
                                      {{"win-?", "panel-[ab]"}, {"process:allow-restart"}},
                                      {{}, {"core:event:allow-emit"}, {"view-*"}}};
  auto p = resolve_command_permissions(manifests, groups);
  ASSERT_TRUE(p) << p.error();
  struct Case {
    const char* command;
    const char* window;
    bool allowed;
  };
  // The star also matches nothing, so "note-" passes, while "note" lacks the hyphen. The question
  // mark takes exactly one character, which refuses "win-12", and "my-note-a" fails because a
  // pattern must match from the first character.
  const Case cases[] = {
      {"plugin:event|listen", "note-a", true},         {"plugin:event|listen", "note-", true},
      {"plugin:event|listen", "my-note-a", false},     {"plugin:event|listen", "note", false},
      {"plugin:process|restart", "win-1", true},       {"plugin:process|restart", "win-12", false},
      {"plugin:process|restart", "panel-b", true},     {"plugin:process|restart", "panel-c", false},
      {"plugin:event|emit", "note-a", false},          {"plugin:event|emit", "view-1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(*p, c.command, c.window), c.allowed) << c.command << " " << c.window;
  // A webview-label pattern admits the call on its own.
  EXPECT_TRUE(p->command_permitted("plugin:event|emit", "other", "view-x", true));
  // The reverse does not hold: a window label that fits a webview pattern gains nothing, so the
  // order of the two label arguments matters.
  EXPECT_FALSE(p->command_permitted("plugin:event|emit", "view-x", "other", true));
}

TEST(CommandPermissions, SetsNestAcrossPluginsAndDenyRefuses) {
  // "core:default" leads to "core:window:default", which gives allow-title and the set "inner",
  // which gives allow-hide. Names without a plugin prefix refer to the manifest they stand in.
  std::vector<PluginManifest> manifests{
      {"core", {}, {{"default", {"core:window:default"}}}},
      {"core:window", {"title", "set_size", "hide"}, {{"default", {"allow-title", "inner"}}, {"inner", {"allow-hide"}}}},
  };
  // The deny stands in the group for "other", yet it must also take hide away from main, which
  // gets it through the nested sets.
  std::vector<PermissionGroup> groups{{{"main"}, {"core:default", "core:window:allow-set-size"}},
                                      {{"other"}, {"core:window:deny-hide"}}};
  auto p = resolve_command_permissions(manifests, groups);
  ASSERT_TRUE(p) << p.error();
  // A denied command is still listed. The order is by name, not by manifest, and the permission
  // "allow-set-size" appears as the command set_size.
  EXPECT_EQ(p->commands(),
            (std::vector<std::string>{"plugin:window|hide", "plugin:window|set_size", "plugin:window|title"}));
  EXPECT_TRUE(allowed(*p, "plugin:window|title", "main"));
  // A refused command is refused for every window, whatever grants it has.
  EXPECT_FALSE(allowed(*p, "plugin:window|hide", "main"));
}

TEST(CommandPermissions, UnknownPermissionsFailTheResolution) {
  // Each entry is wrong in one way: a command the manifest lacks, an unknown plugin, a verb other
  // than allow or deny, no colon, and nothing after the colon.
  const std::vector<std::string> bad[] = {{"core:window:allow-fly"},
                                          {"nosuch:default"},
                                          {"core:window:grant-title"},
                                          {"nocolon"},
                                          {"sql:"}};
  std::vector<PluginManifest> manifests{{"core:window", {"title"}, {}}, {"sql", {"load"}, {}}};
  for (const auto& perms : bad) {
    auto p = resolve_command_permissions(manifests, {{{"main"}, perms}});
    EXPECT_FALSE(p) << perms.front();
  }
  // Set "a" contains "b" and "b" contains "a", so expansion has to notice the loop and fail
  // instead of recursing without end.
  std::vector<PluginManifest> cyclic{{"sql", {"load"}, {{"a", {"b"}}, {"b", {"a"}}}}};
  EXPECT_FALSE(resolve_command_permissions(cyclic, {{{"main"}, {"sql:a"}}}));
}

TEST(CommandPermissions, RefusalText) {
  EXPECT_EQ(acl_refusal("plugin:process|restart"), "Command plugin:process|restart not allowed by ACL");
}

}  // namespace
}  // namespace app_lib::config
