/*
 * Turns groups of permission identifiers into per-command lists of grants, then answers whether a
 * given window may call a command. Resolution runs once over all groups: each identifier is
 * expanded through the plugin manifests, nested sets included, into full command names, and each
 * name receives the group's window and webview patterns. The result is an immutable table of
 * allowed and denied commands, shared by copies of the permissions object. A call is then checked
 * against the denials first and the grants second, and is refused unless some grant matches.
 */
#include "config/command_permissions.h"

#include <fnmatch.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace app_lib::config {

// Keyed by full command name as plugin_command_name builds it. The transparent comparison lets
// lookups use a string_view without making a string.
struct CommandPermissions::Impl {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
};

namespace {

// Window and webview labels are matched whole, as file-name style wildcard patterns.
bool label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  // fnmatch needs a terminated string, which a string_view does not promise. An empty pattern list
  // matches no label.
  std::string text(label);
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return fnmatch(p.c_str(), text.c_str(), 0) == 0; });
}

struct Resolved {
  std::vector<std::string> allow;  // full command names, first-reached order
  std::vector<std::string> deny;
};

// Holds pointers into the manifest vector, which must outlive it and stay unchanged. If two
// manifests name the same plugin, the later one is used.
class Resolver {
 public:
  explicit Resolver(const std::vector<PluginManifest>& manifests) {
    for (const auto& m : manifests) by_plugin_[m.plugin] = &m;
  }

  // `identifier` is "plugin:permission"; the plugin part may itself hold a colon ("core:window").
  VoidResult add(std::string_view identifier, Resolved& out, int depth = 0) {
    // Splits at the last colon, so "core:window:allow-close" gives the plugin "core:window" and
    // the name "allow-close".
    auto colon = identifier.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == identifier.size())
      return fail(fmt::format("invalid permission identifier {}", identifier));
    return add(identifier.substr(0, colon), identifier.substr(colon + 1), out, depth);
  }

 private:
  VoidResult add(std::string_view plugin, std::string_view name, Resolved& out, int depth) {
    // Bounds the recursion, so a set that reaches itself ends in an error instead of exhausting
    // the stack. An honest chain nested more than 16 levels deep is refused as well.
    if (depth > 16) return fail(fmt::format("permission set {}:{} includes itself", plugin, name));
    auto it = by_plugin_.find(std::string(plugin));
    if (it == by_plugin_.end()) return fail(fmt::format("unknown plugin {} in permission {}:{}", plugin, plugin, name));
    const PluginManifest& m = *it->second;

    // Sets are tried before single commands, so a set whose name begins with "allow-" takes
    // precedence over the command of that name. A member without a colon belongs to the same
    // plugin; one with a colon is a full identifier and may lead to another.
    if (auto set = m.sets.find(std::string(name)); set != m.sets.end()) {
      for (const auto& member : set->second) {
        auto r = member.find(':') == std::string::npos ? add(plugin, member, out, depth + 1)
                                                       : add(member, out, depth + 1);
        if (!r) return r;
      }
      return {};
    }
    for (auto [prefix, list] : {std::pair{std::string_view("allow-"), &out.allow},
                                std::pair{std::string_view("deny-"), &out.deny}}) {
      if (!name.starts_with(prefix)) continue;
      std::string command(name.substr(prefix.size()));
      // Permission names use hyphens and command names underscores: "allow-set-title" stands for
      // "set_title". A command the manifest does not list falls through to the unknown-permission
      // error.
      std::replace(command.begin(), command.end(), '-', '_');
      if (std::find(m.commands.begin(), m.commands.end(), command) == m.commands.end()) break;
      std::string full = plugin_command_name(plugin, command);
      // Overlapping sets may reach a command twice; keeping it once prevents duplicate grants from
      // the same group.
      if (std::find(list->begin(), list->end(), full) == list->end()) list->push_back(std::move(full));
      return {};
    }
    return fail(fmt::format("unknown permission {}:{}", plugin, name));
  }

  std::map<std::string, const PluginManifest*> by_plugin_;
};

}  // namespace

// "core:window" with "set_title" becomes "plugin:window|set_title". Lookups are exact, so a caller
// has to ask with this form.
std::string plugin_command_name(std::string_view plugin, std::string_view command) {
  if (plugin.starts_with("core:")) plugin.remove_prefix(5);
  return fmt::format("plugin:{}|{}", plugin, command);
}

std::string acl_refusal(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

// The first identifier that cannot be resolved fails the whole call, so no partly filled table
// gets out.
Result<CommandPermissions> resolve_command_permissions(const std::vector<PluginManifest>& manifests,
                                                       const std::vector<PermissionGroup>& groups) {
  auto impl = std::make_shared<CommandPermissions::Impl>();
  Resolver resolver(manifests);
  for (const auto& group : groups) {
    Resolved resolved;
    for (const auto& id : group.permissions)
      if (auto r = resolver.add(id, resolved); !r) return fail(r.error());
    // One grant per group and command: a command reached by two groups has two grants.
    Grant grant{true, group.windows, group.webviews, std::nullopt};
    for (const auto& c : resolved.allow) impl->allowed[c].push_back(grant);
    for (const auto& c : resolved.deny) impl->denied[c].push_back(grant);
  }
  CommandPermissions permissions;
  permissions.impl = std::move(impl);
  return permissions;
}

std::optional<std::vector<Grant>> CommandPermissions::command_permitted(std::string_view command,
                                                                        std::string_view window_label,
                                                                        std::string_view webview_label,
                                                                        bool local_origin) const {
  // A default-constructed object has no table and refuses everything.
  if (!impl) return std::nullopt;
  // Denials are looked up by command alone, without their window patterns, so one group's denial
  // refuses the command in every window, even where another group allows it.
  if (impl->denied.contains(command)) return std::nullopt;
  auto it = impl->allowed.find(command);
  if (it == impl->allowed.end()) return std::nullopt;
  std::vector<Grant> kept;
  for (const Grant& g : it->second) {
    // Every grant here is local; a grant for remote pages would need the page's address.
    if (!g.local || !local_origin) continue;
    // Either label is enough. With the pattern "settings-*" in the window list, a window labelled
    // "settings-2" is admitted whatever its webview is called.
    if (label_matches(g.windows, window_label) || label_matches(g.webviews, webview_label)) kept.push_back(g);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

// Counts commands with at least one grant, including those that a denial would still refuse.
std::size_t CommandPermissions::command_count() const { return impl ? impl->allowed.size() : 0; }

std::vector<std::string> CommandPermissions::commands() const {
  std::vector<std::string> out;
  if (impl)
    for (const auto& [name, grants] : impl->allowed) out.push_back(name);
  return out;
}

}  // namespace app_lib::config
