#pragma once
// The two permissions the application cannot work without: what the desktop grants now, asking
// for them, and opening the desktop's settings where the user grants them. Nothing is kept:
// every answer is read from the system when asked.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/audio.h"
#include "platform/permissions.h"

namespace app_lib::permissions {

inline constexpr std::string_view kTarget = "app_lib::permissions::linux";

enum class PermissionKind { Microphone, Accessibility };
enum class PermissionAuthorizationStatus { Authorized, Denied, NotDetermined, Restricted };

struct PermissionSnapshot {
  PermissionAuthorizationStatus microphone = PermissionAuthorizationStatus::Denied;
  PermissionAuthorizationStatus accessibility = PermissionAuthorizationStatus::Denied;
};

// "microphone" or "accessibility", exactly.
std::optional<PermissionKind> parse_permission_kind(std::string_view text);
// 0 not determined, 1 restricted, 2 denied, 3 authorised; anything else reads as denied.
PermissionAuthorizationStatus map_microphone_status(int raw);
std::string_view status_text(PermissionAuthorizationStatus status);        // "not_determined"
std::string_view status_debug_name(PermissionAuthorizationStatus status);  // "NotDetermined"
// {"microphone": ..., "accessibility": ...}, in that order.
Json snapshot_json(const PermissionSnapshot& snapshot);

PermissionSnapshot current_permission_snapshot(platform::Permissions& system);

// Runs a program by argv (found through the search path, no shell, standard streams inherited).
// The error is the system's reason it could not be started; the value is its exit status, 0 for
// success (also for a settings window that is still open).
using ProgramRunner = std::function<Result<int>(const std::vector<std::string>& argv)>;
Result<int> run_program(const std::vector<std::string>& argv);

// The desktop settings tools for the permission, tried in this order.
const std::vector<std::vector<std::string>>& settings_programs(PermissionKind kind);

// "Failed to open System Settings: {error}" when no tool could be started, "Failed to open
// System Settings" when the ones that started failed.
VoidResult open_settings_page(PermissionKind kind, const ProgramRunner& run);

// Opens the default input for 200 ms on a thread of its own and returns at once.
void request_microphone_access(std::shared_ptr<platform::audio::AudioHost> host);

struct PromptServices {
  std::shared_ptr<platform::Permissions> system;
  std::shared_ptr<platform::audio::AudioHost> audio_host;
  ProgramRunner run;
};

// Never fails: the caller learns the outcome by reading the statuses again.
void request_permission_prompt(PermissionKind kind, const PromptServices& services);

}  // namespace app_lib::permissions
