// The linux and sim backends of the global shortcuts and the key monitor answer the same calls
// the same way. The linux ones run against an Xvfb server of the test's own, with key presses
// typed on its own keyboard device and another X client holding a key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/global_shortcut.h"
#include "platform/key_monitor.h"
#include "platform/linux/global_shortcut_x11.h"
#include "platform/linux/key_monitor_xi2.h"
#include "platform/sim/global_shortcut_sim.h"
#include "platform/sim/key_monitor_sim.h"
#include "x11_test_client.h"
#include "xvfb.h"
#include <X11/keysym.h>

using namespace app_lib;
using namespace app_lib::platform;
using app_lib::test::OtherClient;
using app_lib::test::Recorder;
using Strings = std::vector<std::string>;

namespace {

std::string state_name(ShortcutState state) { return state == ShortcutState::Pressed ? "pressed" : "released"; }

struct Backend {
  std::string name;
  std::shared_ptr<GlobalShortcutService> shortcuts;
  std::shared_ptr<KeyMonitor> keys;
  std::function<void(const Hotkey&)> hold_elsewhere;  // another program takes the hotkey
  std::function<void()> tap_ctrl_alt_k;                // Ctrl+Alt+K pressed and released
  std::function<void()> tap_k;                         // K alone
};

Backend sim_backend() {
  auto shortcuts = std::make_shared<sim::SimGlobalShortcutService>();
  auto keys = std::make_shared<sim::SimKeyMonitor>();
  const Hotkey hotkey{kHotkeyControl | kHotkeyAlt, keyboard::kK};
  return {"sim", shortcuts, keys, [shortcuts](const Hotkey& h) { shortcuts->mark_taken(h); },
          [shortcuts, hotkey] {
            shortcuts->press(hotkey);
            shortcuts->release(hotkey);
          },
          [keys] {
            keys->down(keyboard::kK);
            keys->up(keyboard::kK);
          }};
}

// On the server DISPLAY names.
std::optional<Backend> linux_backend() {
  auto shortcuts = linux::make_global_shortcut_service(nullptr);
  if (!shortcuts) return std::nullopt;
  auto other = std::make_shared<OtherClient>();
  if (!other->ready()) return std::nullopt;
  return Backend{"linux", *shortcuts, linux::make_key_monitor(nullptr),
                 [other](const Hotkey&) { other->hold(XK_t, ControlMask | Mod1Mask); },
                 [other] { other->tap({XK_Control_L, XK_Alt_L}, XK_k); }, [other] { other->tap({}, XK_k); }};
}

// The same calls on every backend; a row's answer is "ok", the error text, or "yes"/"no".
void run_the_table(Backend& backend) {
  SCOPED_TRACE(backend.name);
  auto& service = *backend.shortcuts;
  auto call = [&](const std::string& what, const std::string& text) -> std::string {
    if (what == "is_registered") return service.is_registered(*parse_accelerator(text)) ? "yes" : "no";
    auto result = what == "register" ? service.register_accelerator(text) : service.unregister_accelerator(text);
    return result ? "ok" : result.error();
  };
  backend.hold_elsewhere(*parse_accelerator("Ctrl+Alt+T"));
  const struct {
    std::string call, text, answer;
  } rows[] = {
      {"register", "Ctrl+Alt+K", "ok"},
      {"register", "Ctrl+Alt+K", "Ctrl+Alt+K is already registered"},
      {"is_registered", "Ctrl+Alt+K", "yes"},
      {"unregister", "Ctrl+Alt+J", "ok"},  // never registered: it is free already
      {"unregister", "Ctrl+Alt+K", "ok"},
      {"unregister", "Ctrl+Alt+K", "ok"},
      {"is_registered", "Ctrl+Alt+K", "no"},
      {"register", "Ctrl+Alt+T", "Failed to register hotkey Ctrl+Alt+T: it is already in use by another application"},
      {"is_registered", "Ctrl+Alt+T", "no"},
      {"register", "Left Cmd+K", "A global shortcut cannot use the modifier Left Cmd"},
      {"register", "Escape", "Shortcut must include at least one modifier and one primary key"},
  };
  for (const auto& row : rows) EXPECT_EQ(call(row.call, row.text), row.answer) << row.call << " " << row.text;

  // Each event reaches the hotkey's own handler, then the common one.
  Recorder events;
  service.set_event_handler([&](const Hotkey& h, ShortcutState s) {
    events.add("common " + format_hotkey(h) + " " + state_name(s));
  });
  const Hotkey hotkey = *parse_accelerator("Ctrl+Alt+K");
  ASSERT_TRUE(service.register_hotkey(hotkey, [&](const Hotkey& h, ShortcutState s) {
    events.add("own " + format_hotkey(h) + " " + state_name(s));
  }));
  backend.tap_ctrl_alt_k();
  EXPECT_EQ(events.wait_for(4), (Strings{"own Ctrl+Alt+K pressed", "common Ctrl+Alt+K pressed",
                                         "own Ctrl+Alt+K released", "common Ctrl+Alt+K released"}));

  service.shutdown();
  EXPECT_FALSE(service.is_registered(hotkey));
  EXPECT_EQ(call("register", "Ctrl+Alt+K"), "Global shortcuts have been shut down");
  service.set_event_handler({});

  // The key monitor hands every listener each key, in order.
  Recorder keys;
  for (int n = 0; n < 2; ++n)
    ASSERT_TRUE(backend.keys->add_listener([&keys, n](const RawKeyEvent& e) {
      if (e.key == keyboard::kK) keys.add(std::to_string(n) + (e.pressed ? " down" : " up"));
    }));
  backend.tap_k();
  EXPECT_EQ(keys.wait_for(4), (Strings{"0 down", "1 down", "0 up", "1 up"}));
}

}  // namespace

TEST(PlatformBackends, SimAndLinuxAnswerTheSameCalls) {
  auto sim = sim_backend();
  run_the_table(sim);

  test::Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb to run the linux backends on";
  test::DisplayVariable display(server.display());
  auto linux = linux_backend();
  if (!linux) GTEST_SKIP() << "the linux backends cannot start on Xvfb";
  run_the_table(*linux);
}

TEST(PlatformBackends, KeyMonitorsThatCannotStartAreTriedAgain) {
  sim::SimKeyMonitor keys;
  keys.start_error = "no XInput";
  EXPECT_EQ(keys.add_listener([](const RawKeyEvent&) {}).error(), "no XInput");
  keys.start_error.clear();
  EXPECT_TRUE(keys.add_listener([](const RawKeyEvent&) {}));
  EXPECT_TRUE(keys.add_listener([](const RawKeyEvent&) {}));
  EXPECT_EQ(keys.start_calls, 2);
  EXPECT_EQ(keys.listener_count(), 2u);

  test::DisplayVariable display(":4077");  // no server there
  auto xi2 = linux::make_key_monitor(nullptr);
  EXPECT_EQ(xi2->add_listener([](const RawKeyEvent&) {}).error(),
            "Failed to start the keyboard listener. Check that the X display supports XInput 2.");
  EXPECT_EQ(linux::make_global_shortcut_service(nullptr).error(),
            "Global shortcuts are unavailable: the X display cannot be opened");
}

// A shortcut's handler may drop the service's last owner (the program's end, say): the service then
// goes while its handlers' thread is still inside that handler.
TEST(PlatformBackends, AShortcutHandlerMayDropTheServicesLastOwner) {
  test::Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb to run the linux backends on";
  test::DisplayVariable display(server.display());
  auto made = linux::make_global_shortcut_service(nullptr);
  ASSERT_TRUE(made) << made.error();
  std::shared_ptr<GlobalShortcutService> owner = std::move(*made);
  OtherClient other;
  ASSERT_TRUE(other.ready());
  auto events = std::make_shared<Recorder>();  // outlives the test on the handlers' thread
  const Hotkey hotkey = *parse_accelerator("Ctrl+Alt+K");
  ASSERT_TRUE(owner->register_hotkey(hotkey, [&owner, events](const Hotkey&, ShortcutState state) {
    events->add(state_name(state));
    owner.reset();
    events->add("dropped");
  }));
  // The press and its release in one burst: the release waits in the queue behind the press, and
  // no handler of the gone service is called for it (an address sanitizer build shows the thread
  // touching the service after that).
  other.tap({XK_Control_L, XK_Alt_L}, XK_k);
  EXPECT_EQ(events->wait_for(2), (Strings{"pressed", "dropped"}));
}
