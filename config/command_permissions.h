#pragma once
// Which window may call which plugin command: the plugins' permission manifests, the permission
// groups of this application, and the resolution of the groups into grants per command.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.h"
#include "base/result.h"

namespace app_lib::config {

// One plugin's permissions. Every command has "allow-<name>" and "deny-<name>" (with "_" written
// as "-"); the sets bundle permissions of this plugin (bare names) or of others ("plugin:name").
struct PluginManifest {
  std::string plugin;  // "core:window", "sql", ...; the shell's own plugins carry the "core:" prefix
  std::vector<std::string> commands;
  std::map<std::string, std::vector<std::string>> sets;
};

// Window labels (or webview labels) and the permission identifiers ("plugin:permission")
// granted to them. Labels are whole-label wildcard patterns.
struct PermissionGroup {
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
  std::vector<std::string> webviews = {};
};

std::vector<PluginManifest> plugin_manifests();
std::vector<PermissionGroup> permission_groups();

// The full command name of a plugin's command: "plugin:" + plugin without "core:" + "|" + command.
std::string plugin_command_name(std::string_view plugin, std::string_view command);

// Resolves the groups into grants per command; fails on a permission no manifest declares.
Result<CommandPermissions> resolve_command_permissions(const std::vector<PluginManifest>& manifests,
                                                       const std::vector<PermissionGroup>& groups);

// The answer to a refused plugin command.
std::string acl_refusal(std::string_view command);

}  // namespace app_lib::config
