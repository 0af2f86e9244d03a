#pragma once
// The two permissions the application cannot work without: what the desktop grants now, asking
// for them, and opening the desktop's settings where the user grants them. Nothing is kept but
// whether each kind's settings tool is open: every answer is read from the system when asked.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  bool operator==(const PermissionSnapshot&) const = default;
};

// "microphone" or "accessibility", exactly.
std::optional<PermissionKind> parse_permission_kind(std::string_view text);
// 0 not determined, 1 restricted, 2 denied, 3 authorised; anything else reads as denied.
PermissionAuthorizationStatus map_microphone_status(int raw);
std::string_view status_text(PermissionAuthorizationStatus status);        // "not_determined"
std::string_view status_debug_name(PermissionAuthorizationStatus status);  // "NotDetermined"
// {"microphone": ..., "accessibility": ...}, in that order.
Json snapshot_json(const PermissionSnapshot& snapshot);

// The page asks for the statuses about twice a second while it waits for a grant: a reading that
// says what the last one said is a debug record, the first one and every change an info record.
class SnapshotLog {
 public:
  // Whether this reading is news: the first, or unlike the one before.
  bool changed(int raw_microphone, const PermissionSnapshot& snapshot);

 private:
  std::mutex mutex_;
  std::optional<std::pair<int, PermissionSnapshot>> last_;
};

PermissionSnapshot current_permission_snapshot(platform::Permissions& system, SnapshotLog& log);
// The same, with the process's one record of the last reading.
PermissionSnapshot current_permission_snapshot(platform::Permissions& system);

// How a settings tool went in its first moments: it ended (with its exit status, -1 when a signal
// ended it), it is still open (its window is up), or waiting for it failed, so how it went is not
// known.
struct ToolRun {
  enum class State { Ended, Open, WaitFailed };
  State state = State::Ended;
  int status = 0;
  bool operator==(const ToolRun&) const = default;
};

// Runs a program by argv (found through the search path, no shell, standard streams inherited)
// and watches it for a moment: a tool that cannot show its page gives up at once, one that shows
// it stays open as long as the user keeps its window. The error is the system's reason it could
// not be started. `on_close` runs, on a thread of its own, when a tool that stayed open ends.
using ProgramRunner =
    std::function<Result<ToolRun>(const std::vector<std::string>& argv, std::function<void()> on_close)>;
Result<ToolRun> run_program(const std::vector<std::string>& argv, std::function<void()> on_close);

// The watch of a started tool, over `wait` (waitpid's shape: the pid when it ended, 0 while it
// runs, -1 with errno on failure), asked up to `polls` times, `pause` apart.
using ChildWaiter = std::function<pid_t(pid_t pid, int* status, int options)>;
ToolRun watch_started_tool(pid_t pid, const ChildWaiter& wait, int polls, std::chrono::milliseconds pause);

// The desktop settings tools for the permission, tried in this order.
const std::vector<std::vector<std::string>>& settings_programs(PermissionKind kind);

// Tries the tools in order until one shows its page; the value says whether that tool is still
// open. "Failed to open System Settings: {error}" when no tool could be started, "Failed to open
// System Settings" when the ones that started failed, or when waiting for one failed (it is not
// known whether it showed anything, and no second tool is started beside it).
Result<bool> open_settings_page(PermissionKind kind, const std::function<Result<ToolRun>(const std::vector<std::string>&)>& run);

// What a call for a kind whose settings tool is open already answers: nothing new was started.
inline constexpr std::string_view kSettingsAlreadyOpen = "The settings for this permission are open already";

// One settings tool at a time for each permission kind. A call while that kind's tool is open
// starts nothing and fails at once with kSettingsAlreadyOpen; a call while another call of the
// same kind still watches its tool gets that call's answer. The two kinds never share a tool's
// state or its answer. The watch runs on a thread of the `spawn` executor, never on the caller's.
class SettingsOpener {
 public:
  using Done = std::function<void(VoidResult)>;
  using Spawn = std::function<void(std::function<void()>)>;
  SettingsOpener(ProgramRunner run, Spawn spawn) : run_(std::move(run)), spawn_(std::move(spawn)) {}
  void open(PermissionKind kind, Done done);

 private:
  enum class State { Idle, Watching, Open };
  struct Slot {
    State state = State::Idle;
    std::uint64_t current_run = 0;
    std::uint64_t closed_run = 0;
    std::vector<Done> waiting;
  };
  Slot& slot(PermissionKind kind) { return kind == PermissionKind::Microphone ? microphone_ : accessibility_; }
  void finish(PermissionKind kind, std::uint64_t run, const Result<bool>& opened);
  void tool_closed(PermissionKind kind, std::uint64_t run);

  ProgramRunner run_;
  Spawn spawn_;
  std::mutex mutex_;
  Slot microphone_;
  Slot accessibility_;
};

// The process's opener: real tools, watched on threads of their own.
SettingsOpener& settings_opener();

// Opens the default input for 200 ms on a thread of its own and returns at once.
void request_microphone_access(std::shared_ptr<platform::audio::AudioHost> host);

struct PromptServices {
  std::shared_ptr<platform::Permissions> system;
  std::shared_ptr<platform::audio::AudioHost> audio_host;
  SettingsOpener* opener = nullptr;
};

// Never fails: the caller learns the outcome by reading the statuses again.
void request_permission_prompt(PermissionKind kind, const PromptServices& services);

}  // namespace app_lib::permissions
