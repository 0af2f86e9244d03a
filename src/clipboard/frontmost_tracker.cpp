/*
 * Polls the application in front from a detached thread and keeps the last usable one in a shared
 * cell. Reactivation reads that cell and brings the application forward when the front holds
 * nothing usable. Both sides apply the same `usable` test, so this process and ignored helpers
 * neither enter the cell nor count as a paste target.
 */
#include "clipboard/frontmost_tracker.h"

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "base/logging.h"
#include "platform/backends.h"

namespace app_lib::clipboard {

namespace {

// Helper processes that take the front for a moment without being where the user works.
bool is_ignored_app_id(std::string_view app_id) { return app_id == "com.apple.systemevents"; }

bool usable(const std::optional<platform::FrontmostApp>& app, std::int32_t own_pid) {
  return app && app->pid > 0 && app->pid != own_pid && !is_ignored_app_id(app->app_id);
}

}  // namespace

std::shared_ptr<FrontmostCell> last_external_frontmost() {
  static auto cell = std::make_shared<FrontmostCell>();
  return cell;
}

// An unusable answer leaves the cell untouched; that is how the previous application stays
// remembered while this one is in front.
void update_tracked_frontmost_pid(platform::Frontmost& frontmost, FrontmostCell& cell) {
  auto app = frontmost.frontmost();
  if (!usable(app, frontmost.own_pid())) return;
  cell.store({app->pid, app->window});
}

void reactivate_last_external_application(platform::Frontmost& frontmost, FrontmostCell& cell) {
  std::int32_t own = frontmost.own_pid();
  auto app = frontmost.frontmost();
  if (usable(app, own)) return;
  auto tracked = cell.read();
  if (!tracked || tracked->pid <= 0 || tracked->pid == own) return;
  // Reached with equal pids only when the front application has an ignored id, as the tracked pid
  // is positive and not our own.
  if (app && app->pid == tracked->pid) return;
  frontmost.activate(tracked->pid, tracked->window);
}

void initialize_frontmost_app_tracker(std::shared_ptr<platform::Frontmost> frontmost) {
  static std::once_flag tracker_started;
  // Later calls do nothing, and the source they pass is not used.
  std::call_once(tracker_started, [&] {
    auto cell = last_external_frontmost();
    try {
      // The thread has no end, so it owns the source and the cell through shared pointers instead
      // of relying on the statics, which may go first at exit.
      std::thread([frontmost = std::move(frontmost), cell] {
        for (;;) {
          update_tracked_frontmost_pid(*frontmost, *cell);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }).detach();
    } catch (const std::system_error& e) {
      logging::error("app_lib::clipboard", "Failed to start the frontmost-application tracker: {}", e.what());
      std::abort();
    }
  });
}

void start_frontmost_app_tracker() {
  initialize_frontmost_app_tracker(platform::backends().frontmost);
}

}  // namespace app_lib::clipboard
