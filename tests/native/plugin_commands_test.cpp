// Every shell command a window is granted has a handler in its plugin, for the plugins that run
// without the GTK shell: a grant the plugin does not know would answer "not found" at run time.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "config/app_context.h"
#include "config/command_permissions.h"
#include "shell/plugins/core.h"
#include "shell/plugins/store.h"
#include "test_app.h"

namespace {

using namespace app_lib;

TEST(PluginCommands, EveryGrantedCommandHasAHandler) {
  test::TestApp app;
  std::map<std::string, std::unique_ptr<shell::Plugin>> plugins;
  plugins["path"] = shell::plugins::make_path_plugin();
  plugins["window"] = shell::plugins::make_window_plugin();
  plugins["process"] = shell::plugins::make_process_plugin();
  plugins["sql"] = shell::plugins::make_sql_plugin();
  plugins["store"] = shell::plugins::make_store_plugin();

  auto permissions = config::resolve_command_permissions(config::plugin_manifests(), config::permission_groups());
  ASSERT_TRUE(permissions) << permissions.error();
  std::size_t checked = 0;
  for (const std::string& name : permissions->commands()) {
    // "plugin:<plugin>|<command>"; the program's own commands have no plugin.
    if (name.rfind("plugin:", 0) != 0) continue;
    auto bar = name.find('|');
    ASSERT_NE(bar, std::string::npos) << name;
    auto plugin = plugins.find(name.substr(7, bar - 7));
    // The theme is read from the display's settings, which a test has not got.
    if (plugin == plugins.end() || name == "plugin:window|theme") continue;
    shell::Invocation call{name.substr(bar + 1), Json::object(), "no-such-window"};
    EXPECT_TRUE(plugin->second->handle(app, call, [](Result<Json>) {})) << name;
    ++checked;
  }
  EXPECT_GT(checked, 40u);
}

}  // namespace
