/*
 * Holds the hotkey state and the start-up plugin that connects it to the platform. The plugin's
 * init picks the services, stores them in the state, sets the event handler and then registers the
 * default shortcut. Shortcut events go from the service to the registry's handler, while raw key
 * events take a separate path through the modifier listener, which starts on demand. Both paths
 * work from the one state, whose service pointers are guarded by a mutex.
 */
#include "hotkey/hotkey_state.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "hotkey/modifier_listener.h"
#include "hotkey/registry.h"
#include "base/logging.h"
#include "platform/backends.h"

namespace app_lib::hotkey {
namespace {

constexpr std::string_view kTarget = "app_lib::hotkey";

// Stands in when no X display could be opened: every registration fails with the reason.
class UnavailableShortcutService final : public platform::GlobalShortcutService {
 public:
  explicit UnavailableShortcutService(std::string reason) : reason_(std::move(reason)) {}

 protected:
  VoidResult grab(const platform::Hotkey&) override { return fail(reason_); }
  // Succeeds because grab never took anything, so there is nothing to give back.
  VoidResult ungrab(const platform::Hotkey&) override { return {}; }

 private:
  std::string reason_;
};

}  // namespace

std::string_view action_id(HotkeyAction action) {
  return action == HotkeyAction::Recording ? "recording" : "recording_formatted";
}
std::string_view event_name(HotkeyAction action) {
  return action == HotkeyAction::Recording ? "recording-toggle-requested" : "recording-formatted-toggle-requested";
}
std::string_view release_event_name(HotkeyAction action) {
  return action == HotkeyAction::Recording ? "recording-released" : "recording-formatted-released";
}

struct HotkeyState::Impl {
  std::shared_ptr<SharedBindings> bindings = std::make_shared<SharedBindings>();
  // Guards only the two service pointers below; the binding list has its own mutex.
  mutable std::mutex platform_mutex;
  std::shared_ptr<platform::GlobalShortcutService> shortcuts;
  std::shared_ptr<platform::KeyMonitor> keys;
  std::atomic<bool> listener_started{false};
  // Held while the listener starts, so a second caller waits for the first one's outcome.
  std::mutex listener_start;
};

HotkeyState::HotkeyState() : impl(std::make_unique<Impl>()) {
  // The list starts with the same shortcut that the plugin's init registers, so the binding and
  // the registered key agree from the start.
  impl->bindings->list.push_back({RecordingTrigger{TriggerKind::Shortcut, std::string(kDefaultShortcut)},
                                  HotkeyAction::Recording});
}

HotkeyState::~HotkeyState() = default;

void HotkeyState::use_platform(std::shared_ptr<platform::GlobalShortcutService> shortcuts,
                               std::shared_ptr<platform::KeyMonitor> keys) {
  std::lock_guard lock(impl->platform_mutex);
  impl->shortcuts = std::move(shortcuts);
  impl->keys = std::move(keys);
}

std::shared_ptr<platform::GlobalShortcutService> HotkeyState::shortcut_service() const {
  std::lock_guard lock(impl->platform_mutex);
  if (!impl->shortcuts) impl->shortcuts = std::make_shared<UnavailableShortcutService>("Global shortcuts are not running");
  return impl->shortcuts;
}

std::shared_ptr<platform::KeyMonitor> HotkeyState::key_monitor() const {
  std::lock_guard lock(impl->platform_mutex);
  return impl->keys;
}

std::shared_ptr<SharedBindings> HotkeyState::bindings() const { return impl->bindings; }

bool HotkeyState::modifier_listener_started() const { return impl->listener_started.load(); }

VoidResult HotkeyState::ensure_modifier_listener_started(shell::AppHandle& app) {
  if (impl->listener_started.load()) return {};
  std::lock_guard start(impl->listener_start);
  // Checked again under the lock: a caller that waited here while another started the listener
  // must not add a second one.
  if (impl->listener_started.load()) return {};
  auto monitor = key_monitor();
  if (!monitor) return fail("Failed to initialize the keyboard listener.");

  // One state object is shared by every event this listener posts, so what one key event leaves in
  // it is there for the next.
  auto listener_state = std::make_shared<ModifierListenerState>();
  auto bindings = impl->bindings;
  // The callback keeps a plain pointer, so the app handle must outlive the listener.
  shell::AppHandle* handle = &app;
  // Key events are handled on the main thread, one after another in arrival order.
  auto started = monitor->add_listener([handle, bindings, listener_state](const platform::RawKeyEvent& raw) {
    (void)handle->post_to_main([handle, bindings, listener_state, raw] {
      handle_raw_key_event(*handle, *bindings, *listener_state, raw);
    });
  });
  if (!started) return started;
  // Set only after the listener was added; a failure leaves it false, and the next call goes
  // through the whole start again.
  impl->listener_started = true;
  return {};
}

namespace {

// Holds the service weakly, so this static does not keep it alive until exit.
std::weak_ptr<platform::GlobalShortcutService>& service_to_release() {
  static std::weak_ptr<platform::GlobalShortcutService> service;
  return service;
}

class GlobalShortcutPlugin final : public shell::Plugin {
 public:
  explicit GlobalShortcutPlugin(std::shared_ptr<HotkeyState> state) : state_(std::move(state)) {}
  std::string_view name() const override { return "global-shortcut"; }

  VoidResult init(shell::AppHandle& app) override {
    std::shared_ptr<platform::GlobalShortcutService> shortcuts;
    {
      std::lock_guard lock(state_->impl->platform_mutex);
      shortcuts = state_->impl->shortcuts;
    }
    const auto platform_backends = platform::backends();
    if (!shortcuts) {
      const auto& made = platform_backends.global_shortcuts;
      if (!made) logging::warn(kTarget, "{}", made.error());
      shortcuts = made ? *made : std::make_shared<UnavailableShortcutService>(made.error());
    }
    auto keys = state_->key_monitor();
    // Services handed in earlier win over the platform's own, each decided separately.
    state_->use_platform(shortcuts, keys ? keys : platform_backends.key_monitor);
    auto service = state_->shortcut_service();
    shell::AppHandle* handle = &app;
    // The state owns the service and the service holds this handler; a strong pointer here would
    // close a cycle and keep both alive. Once the state is gone, events are dropped.
    std::weak_ptr<HotkeyState> weak = state_;
    service->set_event_handler([handle, weak](const platform::Hotkey& hotkey, platform::ShortcutState s) {
      if (auto state = weak.lock()) handle_shortcut_event(*handle, *state, hotkey, s);
    });
    // Registered after the handler is set, so no event of this shortcut arrives without one. A
    // failure is only logged, and init still succeeds.
    if (auto registered = service->register_accelerator(kDefaultShortcut); !registered)
      logging::warn(kTarget, "Failed to register the default recording shortcut: {}", registered.error());

    // A later init replaces the service to shut down, while the exit hook itself is installed just
    // once.
    service_to_release() = service;
    static std::once_flag at_exit;
    std::call_once(at_exit, [] {
      std::atexit([] {
        // Does nothing if the service has already been destroyed by the time the process exits.
        if (auto service = service_to_release().lock()) service->shutdown();
      });
    });
    return {};
  }

  bool handle(shell::AppHandle&, const shell::Invocation&, shell::Responder) override {
    // No window is granted this service's commands; the hotkeys are set through the program's own.
    return false;
  }

 private:
  std::shared_ptr<HotkeyState> state_;
};

}  // namespace

std::unique_ptr<shell::Plugin> plugin(std::shared_ptr<HotkeyState> state) {
  return std::make_unique<GlobalShortcutPlugin>(std::move(state));
}

}  // namespace app_lib::hotkey
