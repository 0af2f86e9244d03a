/*
 * Connects the permission commands to the platform backends and the process's one settings opener.
 * Reading returns the statuses directly, asking returns null whatever the outcome, and opening the
 * settings reports its outcome through respond.
 */
#include "permissions/commands.h"

#include "permissions/permissions.h"
#include "platform/backends.h"

namespace app_lib::permissions {
namespace {

// The command table has already checked the text.
PermissionKind kind_of(const std::string& permission) {
  return parse_permission_kind(permission).value_or(PermissionKind::Microphone);
}

}  // namespace

Result<Json> request_permission(const std::string& permission) {
  const auto b = platform::backends();
  request_permission_prompt(kind_of(permission), {b.permissions, b.audio_host, &settings_opener()});
  return nullptr;
}

Result<Json> open_permission_settings(std::function<void(Result<Json>)> respond, const std::string& permission) {
  settings_opener().open(kind_of(permission), [respond = std::move(respond)](VoidResult opened) {
    // An empty respond is accepted: the settings are still opened and the outcome is dropped.
    if (!respond) return;
    if (opened) respond(Json(nullptr));
    else respond(fail(opened.error()));
  });
  return nullptr;
}

Result<Json> get_permission_statuses() {
  const auto system = platform::backends().permissions;
  // Without a permissions backend the default snapshot answers, and both its fields start as
  // denied.
  if (!system) return snapshot_json(PermissionSnapshot{});
  return snapshot_json(current_permission_snapshot(*system));
}

}  // namespace app_lib::permissions
