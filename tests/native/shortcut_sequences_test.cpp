// The shortcut service under sequences of keys nobody wrote down: two dictation shortcuts and a
// recording's Escape, their keys and modifiers pressed, repeated and let go in any order, other keys,
// another program's synthetic keys, the paste's keys, and Escape taken and given back during a hold.
// The sequences come from a fixed seed, on a display server of the test's own, with the user's keys
// on its keyboard device. Whatever the order, once every key is up the keyboard belongs to nobody,
// the focused window gets the next key, nothing of the shortcuts stays taken, and every shortcut's
// press got one release, which came with its key's own release.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/global_shortcut_x11.h"
#include "platform/linux/paste_xtest.h"
#include "platform/own_key_events.h"
#include "x11_test_client.h"
#include "xvfb.h"

using namespace app_lib;
using namespace app_lib::platform;

namespace {

enum class Step { Press, Repeat, Release, OtherProgramsKey, Paste, TakeEscape, GiveBackEscape };

struct Action {
  Step step;
  KeySym key = NoSymbol;  // the user's key, for a press, repeat or release
};

std::string describe(const Action& action) {
  const std::string key = action.key == NoSymbol ? "" : XKeysymToString(action.key);
  switch (action.step) {
    case Step::Press: return "press " + key;
    case Step::Repeat: return "repeat " + key;
    case Step::Release: return "release " + key;
    case Step::OtherProgramsKey: return "another program taps k";
    case Step::Paste: return "paste";
    case Step::TakeEscape: return "Escape taken";
    case Step::GiveBackEscape: return "Escape given back";
  }
  return "?";
}

std::string describe(const std::vector<Action>& actions) {
  std::ostringstream out;
  for (std::size_t i = 0; i < actions.size(); ++i) out << (i ? ", " : "") << describe(actions[i]);
  return out.str();
}

// The keys a person reaches for around these shortcuts; k belongs to none.
const std::vector<KeySym> kUserKeys{XK_Control_L, XK_Shift_L, XK_space, XK_f, XK_Escape, XK_k};

// A sequence from `random`: keys go down and up in any order, and every key still down at the end
// is let go in any order. Most begin as a dictation does, with a shortcut's chord held, and the
// recording it starts taking Escape (when `with_escape_steps`); shortcuts' chords come in between too.
std::vector<Action> generate(std::mt19937& random, bool with_escape_steps) {
  std::vector<Action> actions;
  std::set<KeySym> down;
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
  auto pick = [&](auto& from) {
    auto it = from.begin();
    std::advance(it, std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random));
    return *it;
  };
  auto press = [&](KeySym key) {
    if (down.insert(key).second) actions.push_back({Step::Press, key});
  };
  auto chord = [&] {
    press(XK_Control_L);
    press(XK_Shift_L);
    press(chance(50) ? XK_space : XK_f);
  };
  if (chance(70)) {
    chord();
    if (with_escape_steps && chance(70)) actions.push_back({Step::TakeEscape});
  }
  const std::size_t length = actions.size() + std::uniform_int_distribution<std::size_t>(3, 16)(random);
  while (actions.size() < length) {
    const int roll = std::uniform_int_distribution<int>(0, 99)(random);
    if (roll < 30) {
      std::vector<KeySym> up;
      for (KeySym key : kUserKeys)
        if (!down.contains(key)) up.push_back(key);
      if (!up.empty()) press(pick(up));
    } else if (roll < 38) {
      chord();
    } else if (roll < 68) {
      if (down.empty()) continue;
      const KeySym key = pick(down);
      down.erase(key);
      actions.push_back({Step::Release, key});
    } else if (roll < 78) {
      if (down.empty()) continue;
      actions.push_back({Step::Repeat, pick(down)});
    } else if (roll < 85) {
      actions.push_back({Step::OtherProgramsKey});
    } else if (roll < 92) {
      actions.push_back({Step::Paste});
    } else if (with_escape_steps) {
      actions.push_back({roll < 96 ? Step::TakeEscape : Step::GiveBackEscape});
    }
  }
  std::vector<KeySym> left(down.begin(), down.end());
  std::shuffle(left.begin(), left.end(), random);
  for (KeySym key : left) actions.push_back({Step::Release, key});
  return actions;
}

class ShortcutSequences : public testing::Test {
 protected:
  void SetUp() override {
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(user.ready()) << "no keyboard device on the server";
    // Repeats come only where a sequence asks for them, so that each step's events are its own.
    XAutoRepeatOff(user.display.get());
    XSync(user.display.get(), False);
    auto made = linux::make_global_shortcut_service(own);
    ASSERT_TRUE(made) << made.error();
    service = std::move(*made);
    service->set_event_handler([this](const Hotkey& hotkey, ShortcutState state) {
      std::lock_guard lock(mutex);
      events.push_back({format_hotkey(hotkey), state});
    });
    ASSERT_TRUE(service->register_accelerator("Ctrl+Shift+Space"));
    ASSERT_TRUE(service->register_accelerator("Ctrl+Shift+F"));
  }
  void TearDown() override {
    if (service) service->shutdown();
  }

  struct Event {
    std::string hotkey;
    ShortcutState state;
  };

  std::vector<Event> take_events() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }

  void run(const Action& action) {
    Display* d = user.display.get();
    switch (action.step) {
      case Step::Press:
      case Step::Repeat: user.keys({action.key}, true); break;
      case Step::Release: user.keys({action.key}, false); break;
      case Step::OtherProgramsKey: user.synthetic_tap(XK_k); break;
      case Step::Paste: ASSERT_TRUE(paste->send_paste(PasteChord::ControlV)); break;
      case Step::TakeEscape:
        if (!escape_taken) {
          ASSERT_TRUE(service->register_hotkey(escape));
        }
        escape_taken = true;
        break;
      case Step::GiveBackEscape:
        ASSERT_TRUE(service->unregister_hotkey(escape));
        escape_taken = false;
        break;
    }
    XSync(d, False);
  }

  // With every key up: nobody holds the keyboard, it types into the focused window, and of the
  // shortcuts only the registrations themselves stay taken.
  void expect_keyboard_free() {
    // The next key comes after all the others: once it is in, the server has dealt with them all.
    user.tap({}, XK_m);
    const auto keys = target.keys_until("up m");
    ASSERT_FALSE(keys.empty() || keys.back() != "up m") << "the focused window does not get the next key";
    Display* d = user.display.get();
    const int grabbed = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    ASSERT_EQ(grabbed, GrabSuccess) << "another program cannot take the keyboard";
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    service->settle();
    EXPECT_TRUE(user.can_grab(XK_space, 0));
    EXPECT_TRUE(user.can_grab(XK_f, ControlMask));
    EXPECT_EQ(user.can_grab(XK_Escape, 0), !escape_taken);
  }

  // Runs the actions one by one, each once the service has handled the one before.
  void at_a_persons_pace(const std::vector<Action>& actions) {
    SCOPED_TRACE(describe(actions));
    static const std::map<std::string, KeySym> key_of{
        {"Ctrl+Shift+Space", XK_space}, {"Ctrl+Shift+F", XK_f}, {"Escape", XK_Escape}};
    std::set<std::string> held;
    std::string fault;
    for (std::size_t i = 0; i < actions.size() && fault.empty(); ++i) {
      const Action& action = actions[i];
      ASSERT_NO_FATAL_FAILURE(run(action));
      service->settle();
      if (action.step == Step::GiveBackEscape) held.erase("Escape");  // its hold ends without a release
      for (const auto& event : take_events()) {
        const KeySym key = key_of.at(event.hotkey);
        const std::string at = " at step " + std::to_string(i + 1) + " (" + describe(action) + ")";
        if (event.state == ShortcutState::Pressed) {
          if ((action.step != Step::Press && action.step != Step::Repeat) || action.key != key)
            fault = event.hotkey + " pressed without its key's press" + at;
          else if (!held.insert(event.hotkey).second)
            fault = event.hotkey + " pressed twice in one hold" + at;
          ++presses[event.hotkey];
        } else {
          if (action.step != Step::Release || action.key != key)
            fault = event.hotkey + " released while its key was down" + at;
          else if (held.erase(event.hotkey) == 0)
            fault = event.hotkey + " released without a press" + at;
        }
      }
    }
    ASSERT_EQ(fault, "");
    for (const auto& hotkey : held) ADD_FAILURE() << hotkey << " got no release";
    ASSERT_NO_FATAL_FAILURE(expect_keyboard_free());
    ASSERT_FALSE(HasFailure());
  }

  test::Xvfb server;
  test::DisplayVariable display{server.display()};
  test::OtherClient user;
  test::FocusedWindow target;
  std::shared_ptr<OwnKeyEvents> own = std::make_shared<OwnKeyEvents>();
  std::shared_ptr<PasteKeys> paste = linux::make_paste_keys(own);
  std::shared_ptr<GlobalShortcutService> service;
  const Hotkey escape{0, keyboard::kEscape};
  bool escape_taken = false;
  std::mutex mutex;
  std::vector<Event> events;
  std::map<std::string, int> presses;  // over every sequence
};

constexpr unsigned kSeed = 20261217;

// Each key waits for the service to have handled the one before, as keys a person types do: a
// chord is down long before the next key comes, and a recording takes Escape in that time. Every
// event the service reports then belongs to the step just taken.
TEST_F(ShortcutSequences, AKeyPressedAtAPersonsPaceGetsOneReleaseWithItsOwnKeysRelease) {
  using enum Step;
  const std::vector<std::vector<Action>> known{
      // A second shortcut tapped during a hold.
      {{Press, XK_Control_L}, {Press, XK_Shift_L}, {Press, XK_space}, {Press, XK_f}, {Release, XK_f},
       {Release, XK_space}, {Release, XK_Shift_L}, {Release, XK_Control_L}},
      // The recording's Escape tapped once the shortcut's modifiers are up, on either shortcut.
      {{Press, XK_Control_L}, {Press, XK_Shift_L}, {Press, XK_space}, {TakeEscape}, {Release, XK_Control_L},
       {Release, XK_Shift_L}, {Press, XK_Escape}, {Release, XK_Escape}, {Release, XK_space}, {GiveBackEscape}},
      {{Press, XK_Control_L}, {Press, XK_Shift_L}, {Press, XK_f}, {TakeEscape}, {Release, XK_Control_L},
       {Release, XK_Shift_L}, {Press, XK_Escape}, {Release, XK_Escape}, {Release, XK_f}, {GiveBackEscape}},
  };
  for (const auto& actions : known) ASSERT_NO_FATAL_FAILURE(at_a_persons_pace(actions));

  std::mt19937 random(kSeed);
  for (int sequence = 0; sequence < 300; ++sequence) {
    const auto actions = generate(random, true);
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    ASSERT_NO_FATAL_FAILURE(at_a_persons_pace(actions));
  }
  for (const auto& [hotkey, count] : presses) std::cout << "[sequences] " << hotkey << " pressed " << count << " times\n";
}

// The same keys in bursts, each sent as soon as the one before has gone out, with Escape taken
// throughout: the service meets them however they queue up behind its grabs.
TEST_F(ShortcutSequences, KeysInBurstsLeaveTheKeyboardFreeAndEveryPressReleased) {
  std::mt19937 random(kSeed + 1);
  ASSERT_NO_FATAL_FAILURE(run({Step::TakeEscape}));
  for (int sequence = 0; sequence < 100; ++sequence) {
    const auto actions = generate(random, false);
    SCOPED_TRACE("sequence " + std::to_string(sequence) + ": " + describe(actions));
    for (const auto& action : actions) ASSERT_NO_FATAL_FAILURE(run(action));
    ASSERT_NO_FATAL_FAILURE(expect_keyboard_free());
    std::map<std::string, int> open;
    for (const auto& event : take_events()) {
      int& holds = open[event.hotkey];
      holds += event.state == ShortcutState::Pressed ? 1 : -1;
      ASSERT_TRUE(holds == 0 || holds == 1) << event.hotkey << (holds > 1 ? " pressed twice in one hold" : " released without a press");
    }
    for (const auto& [hotkey, holds] : open) ASSERT_EQ(holds, 0) << hotkey << " got no release";
  }
}

}  // namespace
