// The shortcut service under sequences of keys nobody wrote down: two dictation shortcuts and a
// recording's Escape, their keys and modifiers pressed, repeated and let go in any order, other keys,
// another program's synthetic keys, the paste's keys, Escape taken and given back, the layout
// switched, and the program stopped and continued by job control, during holds too. The sequences
// come from fixed seeds, on a display server of the test's own, with the user's keys on its keyboard
// device.
//
// What the focused window gets is checked against what it should get: every key that is not a
// shortcut's reaches it once, pressed and released, in order and with its modifiers; nothing of a
// shortcut's key reaches it while its hold lasts. The one exception is X's own: once a key has been
// handed back to the focus during a hold (and no repeat of the shortcut's key has taken the keyboard
// again since), the shortcut key's release goes to the focus too, as X cannot take a release alone.
// The service must report a press only at its key's press (or repeat) and one release, at its key
// code's own release. Once every key is up, the keyboard belongs to nobody and nothing of the
// shortcuts stays taken.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/global_shortcut_x11.h"
#include "platform/linux/job_control.h"
#include "platform/linux/paste_xtest.h"
#include "platform/own_key_events.h"
#include "x11_test_client.h"
#include "xvfb.h"

using namespace app_lib;
using namespace app_lib::platform;

namespace {

enum class Step {
  Press,
  Repeat,
  Release,
  OtherProgramsKey,
  Paste,
  TakeEscape,
  GiveBackEscape,
  SwitchLayout,
  Stop,  // job control stops the program (Ctrl+Z in its terminal) ...
  Continue,  // ... and it goes on
};

// The two layouts a sequence switches between: on Dvorak, F and K sit on other key codes.
enum Layout { kQwerty, kDvorak };
constexpr const char* kSetLayout[] = {"setxkbmap -layout us", "setxkbmap -layout us -variant dvorak"};

// What each key code types (unshifted), in each layout, as the server has it.
struct Keymaps {
  std::array<std::array<KeySym, 256>, 2> sym{};
  KeyCode code(Layout layout, KeySym wanted) const {
    for (int code = 8; code < 256; ++code)
      if (sym[layout][code] == wanted) return static_cast<KeyCode>(code);
    return 0;
  }
  std::string name(Layout layout, unsigned int code) const {
    const char* text = code < 256 ? XKeysymToString(sym[layout][code]) : nullptr;
    return text ? text : "code " + std::to_string(code);
  }
};

struct Action {
  Step step;
  KeyCode code = 0;  // the user's key, for a press, repeat or release
  Layout layout = kQwerty;  // the layout when the action comes
};

std::string describe(const Keymaps& maps, const Action& action) {
  const std::string key = action.code ? maps.name(action.layout, action.code) : "";
  switch (action.step) {
    case Step::Press: return "press " + key;
    case Step::Repeat: return "repeat " + key;
    case Step::Release: return "release " + key;
    case Step::OtherProgramsKey: return "another program taps k";
    case Step::Paste: return "paste";
    case Step::TakeEscape: return "Escape taken";
    case Step::GiveBackEscape: return "Escape given back";
    case Step::SwitchLayout: return action.layout == kQwerty ? "layout to Dvorak" : "layout to QWERTY";
    case Step::Stop: return "program stopped";
    case Step::Continue: return "program continued";
  }
  return "?";
}

std::string describe(const Keymaps& maps, const std::vector<Action>& actions) {
  std::ostringstream out;
  for (std::size_t i = 0; i < actions.size(); ++i) out << (i ? ", " : "") << describe(maps, actions[i]);
  return out.str();
}

// The keys a person reaches for around these shortcuts, as the current layout labels them; k belongs
// to none.
const std::vector<KeySym> kUserKeys{XK_Control_L, XK_Shift_L, XK_space, XK_f, XK_Escape, XK_k};

struct Kinds {
  bool escape = true;   // Escape taken and given back
  bool layout = true;   // layout switches
  bool stops = true;    // the program stopped and continued
};

// Writes sequences down, from `random`: keys go down and up in any order, and every key still down
// at the end is let go in any order. Most begin as a dictation does, with a shortcut's chord held,
// and the recording it starts taking Escape; shortcuts' chords come in between too. A sequence ends
// on QWERTY with the program running.
class Writer {
 public:
  Writer(const Keymaps& maps, unsigned seed) : maps_(maps), random_(seed) {}

  std::vector<Action> next(Kinds kinds) {
    actions_.clear();
    down_.clear();
    unrepeatable_.clear();
    repeated_ = 0;
    if (chance(70)) {
      chord();
      if (kinds.escape && chance(70)) add(Step::TakeEscape);
    }
    const std::size_t length = actions_.size() + std::uniform_int_distribution<std::size_t>(3, 16)(random_);
    while (actions_.size() < length) {
      const int roll = std::uniform_int_distribution<int>(0, 99)(random_);
      if (roll < 28) {
        std::vector<KeySym> up;
        for (KeySym key : kUserKeys)
          if (!down_.contains(code(key))) up.push_back(key);
        if (!up.empty()) press(pick(up));
      } else if (roll < 36) {
        chord();
      } else if (roll < 64) {
        if (down_.empty()) continue;
        release(pick(down_));
      } else if (roll < 74) {
        // The server repeats a key held, not a modifier, and not again the one it repeated last.
        std::vector<KeyCode> can_repeat;
        for (KeyCode key : down_)
          if (key != repeated_ && !unrepeatable_.contains(key) && maps_.sym[layout_][key] != XK_Control_L &&
              maps_.sym[layout_][key] != XK_Shift_L)
            can_repeat.push_back(key);
        if (can_repeat.empty()) continue;
        repeated_ = pick(can_repeat);
        add(Step::Repeat, repeated_);
      } else if (roll < 80) {
        add(Step::OtherProgramsKey);
        // Let go of by another program, a key the user holds repeats no more.
        if (down_.contains(code(XK_k))) unrepeatable_.insert(code(XK_k));
      } else if (roll < 86) {
        add(Step::Paste);
      } else if (roll < 92) {
        if (kinds.escape) add(roll < 89 ? Step::TakeEscape : Step::GiveBackEscape);
      } else if (roll < 96) {
        if (kinds.layout) switch_layout();
      } else if (kinds.stops) {
        add(stopped_ ? Step::Continue : Step::Stop);
        stopped_ = !stopped_;
      }
    }
    std::vector<KeyCode> left(down_.begin(), down_.end());
    std::shuffle(left.begin(), left.end(), random_);
    for (KeyCode key : left) release(key);
    if (stopped_) add(Step::Continue);
    stopped_ = false;
    if (layout_ != kQwerty) switch_layout();
    return actions_;
  }

 private:
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }
  template <typename Container>
  typename Container::value_type pick(const Container& from) {
    auto it = from.begin();
    std::advance(it, std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_));
    return *it;
  }
  KeyCode code(KeySym key) const { return maps_.code(layout_, key); }
  void add(Step step, KeyCode key = 0) { actions_.push_back({step, key, layout_}); }
  void press(KeySym key) {
    if (down_.insert(code(key)).second) add(Step::Press, code(key));
  }
  void release(KeyCode key) {
    down_.erase(key);
    unrepeatable_.erase(key);
    if (key == repeated_) repeated_ = 0;
    add(Step::Release, key);
  }
  void chord() {
    press(XK_Control_L);
    press(XK_Shift_L);
    press(chance(50) ? XK_space : XK_f);
  }
  void switch_layout() {
    add(Step::SwitchLayout);
    layout_ = layout_ == kQwerty ? kDvorak : kQwerty;
  }

  const Keymaps& maps_;
  std::mt19937 random_;
  std::vector<Action> actions_;
  std::set<KeyCode> down_;  // by key code: a key goes up where it went down, whatever the layout
  KeyCode repeated_ = 0;
  std::set<KeyCode> unrepeatable_;
  Layout layout_ = kQwerty;
  bool stopped_ = false;
};

using WindowKey = test::FocusedWindow::Key;

struct Event {
  std::string hotkey;
  ShortcutState state;
  friend bool operator==(const Event&, const Event&) = default;
};

// What the desktop should do with each key: the server's rules for a synchronous passive grab (it
// takes the whole keyboard from the press that matches it until that key's release, or until this
// program hands an event back to the focus), and the service's for the keys it is given (a
// shortcut's press, its repeats and its release stay; every other key goes on to the focus).
class Expected {
 public:
  Expected(const Keymaps& maps, std::vector<KeyCode> modifier_keys)
      : maps_(maps), modifier_keys_(std::move(modifier_keys)) {}

  std::vector<WindowKey> window;  // what the focused window should have got
  std::vector<Event> events;      // what the service should have reported

  // Returns whether the service is handed the key.
  bool key(unsigned int code, bool pressed, bool repeat = false) {
    const unsigned int state = modifiers();
    // The server presses a key only once, whichever device presses it first; it is then down till
    // either lets go of it, and repeats only where it went down.
    if (pressed && !repeat && down_.contains(code)) return false;
    const bool to_service = grab_ || (pressed && grabbed(code, state));
    if (pressed) {
      if (!grab_ && grabbed(code, state)) grab_ = code;
      if (!grab_) {
        window.push_back({true, code, state});
      } else if (held_.contains(code)) {
        // a repeat of the shortcut's key
      } else if (const Registration* registration = registration_for(code, state)) {
        held_[code] = {registration->name, registration->modifiers, true};
        events.push_back({registration->name, ShortcutState::Pressed});
      } else {
        window.push_back({true, code, state});
        grab_.reset();
      }
      down_.insert(code);
      return to_service;
    }
    // The server lets go of a key only once, whichever device lets go of it first.
    if (!down_.erase(code)) return false;
    if (grab_ && *grab_ == code) {
      grab_.reset();
      end_hold(code);
    } else if (grab_ && held_.contains(code)) {
      end_hold(code);
    } else {
      window.push_back({false, code, state});
      grab_.reset();
      end_hold(code);  // X's one exception: the release went to the focus
    }
    return to_service;
  }

  // The paste lets go of the modifiers down, then types Control+V.
  void paste() {
    for (KeyCode code : modifier_keys_)
      if (down_.contains(code)) key(code, false);
    const KeyCode control = maps_.code(layout_, XK_Control_L), v = maps_.code(layout_, XK_v);
    key(control, true);
    key(v, true);
    key(v, false);
    key(control, false);
  }

  void other_programs_tap() {
    const KeyCode k = maps_.code(layout_, XK_k);
    key(k, true);
    key(k, false);
  }

  void take_escape() {
    if (!std::ranges::any_of(registrations_, [](const Registration& r) { return r.name == "Escape"; }))
      registrations_.push_back({"Escape", XK_Escape, 0});
  }
  // A hold of it goes on to its release, told to nobody.
  void give_back_escape() {
    std::erase_if(registrations_, [](const Registration& r) { return r.name == "Escape"; });
    for (auto& [code, hold] : held_)
      if (hold.hotkey == "Escape") hold.reported = false;
  }
  void switch_layout() { layout_ = layout_ == kQwerty ? kDvorak : kQwerty; }
  // Nothing is grabbed while the program is stopped; the holds go on to their keys' releases.
  void stop() {
    stopped_ = true;
    grab_.reset();
  }
  void go_on() { stopped_ = false; }

  bool escape_taken() const { return registrations_.size() == 3; }
  std::string describe(const WindowKey& key) const {
    std::string text = std::string(key.pressed ? "down " : "up ") + maps_.name(layout_, key.code);
    if (key.state & ControlMask) text += " +Ctrl";
    if (key.state & ShiftMask) text += " +Shift";
    return text;
  }

 private:
  struct Registration {
    std::string name;
    KeySym key;
    unsigned int modifiers;
  };
  struct Hold {
    std::string hotkey;
    unsigned int modifiers;
    bool reported;
  };

  unsigned int modifiers() const {
    unsigned int state = 0;
    for (unsigned int code : down_) {
      const KeySym sym = maps_.sym[layout_][code];
      if (sym == XK_Control_L || sym == XK_Control_R) state |= ControlMask;
      if (sym == XK_Shift_L || sym == XK_Shift_R) state |= ShiftMask;
    }
    return state;
  }
  const Registration* registration_for(unsigned int code, unsigned int state) const {
    for (const auto& registration : registrations_)
      if (maps_.code(layout_, registration.key) == code && registration.modifiers == state) return &registration;
    return nullptr;
  }
  // A registration's key in its state; a held key in every part of its shortcut's modifiers, so its
  // repeats stay here once those are let go first.
  bool grabbed(unsigned int code, unsigned int state) const {
    if (stopped_) return false;
    if (registration_for(code, state)) return true;
    auto held = held_.find(code);
    return held != held_.end() && (state & ~held->second.modifiers) == 0;
  }
  void end_hold(unsigned int code) {
    auto held = held_.find(code);
    if (held == held_.end()) return;
    if (held->second.reported) events.push_back({held->second.hotkey, ShortcutState::Released});
    held_.erase(held);
  }

  const Keymaps& maps_;
  const std::vector<KeyCode> modifier_keys_;
  std::vector<Registration> registrations_{{"Ctrl+Shift+Space", XK_space, ControlMask | ShiftMask},
                                           {"Ctrl+Shift+F", XK_f, ControlMask | ShiftMask}};
  Layout layout_ = kQwerty;
  std::set<unsigned int> down_;  // the keyboard's keys down, by key code, as the server has them
  std::map<unsigned int, Hold> held_;
  std::optional<unsigned int> grab_;  // the key whose press began this program's grab
  bool stopped_ = false;
};

class ShortcutSequences : public testing::Test {
 protected:
  void SetUp() override {
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(user.ready()) << "no keyboard device on the server";
    Display* d = user.display.get();
    // Repeats come only where a sequence asks for them, so that each step's events are its own.
    user.repeat_only_when_asked();
    ASSERT_NO_FATAL_FAILURE(read_keymap(kDvorak));
    ASSERT_NO_FATAL_FAILURE(read_keymap(kQwerty));
    XModifierKeymap* map = XGetModifierMapping(d);
    ASSERT_NE(map, nullptr);
    for (int i = 0; i < 8 * map->max_keypermod; ++i)
      if (map->modifiermap[i]) modifier_keys.push_back(map->modifiermap[i]);
    XFreeModifiermap(map);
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

  void read_keymap(Layout layout) {
    ASSERT_EQ(std::system(kSetLayout[layout]), 0) << kSetLayout[layout];
    Display* d = user.display.get();
    XkbDescPtr keymap = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
    ASSERT_NE(keymap, nullptr);
    for (int code = keymap->min_key_code; code <= keymap->max_key_code && code < 256; ++code)
      maps.sym[layout][code] = XkbKeySymsPtr(keymap, code) && XkbKeyNumSyms(keymap, code) ? XkbKeySymEntry(keymap, code, 0, 0) : NoSymbol;
    XkbFreeKeyboard(keymap, 0, True);
  }

  std::vector<Event> take_events() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }

  // Does one step on the display, and tells the model of it.
  void perform(const Action& action, Expected& expected) {
    Display* d = user.display.get();
    switch (action.step) {
      case Step::Press:
        user.key_code(action.code, true);
        expected.key(action.code, true);
        break;
      case Step::Repeat: {
        // Waits for the repeat to come: to the service (which may keep it), or to the window.
        const auto read = linux::key_events_read(*service);
        user.start_repeat(action.code);
        if (expected.key(action.code, true, true)) {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (linux::key_events_read(*service) == read && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ASSERT_GT(linux::key_events_read(*service), read) << "the service was not given the repeat";
        } else if (auto wrong = compare_window(expected, window_seen); !wrong.empty()) {
          FAIL() << wrong << " (at the repeat)";
        }
        user.end_repeat(action.code);
        break;
      }
      case Step::Release:
        user.key_code(action.code, false);
        expected.key(action.code, false);
        break;
      case Step::OtherProgramsKey: {
        const KeyCode k = maps.code(action.layout, XK_k);
        XTestFakeKeyEvent(d, k, True, CurrentTime);
        XTestFakeKeyEvent(d, k, False, CurrentTime);
        expected.other_programs_tap();
        break;
      }
      case Step::Paste:
        ASSERT_TRUE(paste->send_paste(PasteChord::ControlV));
        expected.paste();
        break;
      case Step::TakeEscape:
        if (!expected.escape_taken()) {
          ASSERT_TRUE(service->register_hotkey(escape));
        }
        expected.take_escape();
        break;
      case Step::GiveBackEscape:
        ASSERT_TRUE(service->unregister_hotkey(escape));
        expected.give_back_escape();
        break;
      case Step::SwitchLayout:
        ASSERT_EQ(std::system(kSetLayout[action.layout == kQwerty ? kDvorak : kQwerty]), 0);
        user.repeat_only_when_asked();
        expected.switch_layout();
        break;
      case Step::Stop:
      case Step::Continue: break;  // the runner's
    }
    XSync(d, False);
  }

  // The window's next `count` keys against what it should have got; empty when they agree.
  std::string compare_window(const Expected& expected, std::size_t& seen) {
    for (; seen < expected.window.size(); ++seen) {
      const auto got = target.next_key_event();
      if (!got) return "the focused window did not get " + expected.describe(expected.window[seen]);
      WindowKey key = *got;
      key.state &= ControlMask | ShiftMask;
      const WindowKey& want = expected.window[seen];
      if (key.pressed != want.pressed || key.code != want.code || key.state != want.state)
        return "the focused window got " + expected.describe(key) + " where it should have got " + expected.describe(want);
    }
    return "";
  }

  static std::string describe_events(const std::vector<Event>& list) {
    std::string text;
    for (const auto& event : list)
      text += (text.empty() ? "" : ", ") + event.hotkey + (event.state == ShortcutState::Pressed ? " pressed" : " released");
    return text.empty() ? "nothing" : text;
  }

  // The known cases `rounds` times, then `sequences` generated from `seed`; says how often each kind
  // of step came.
  void run_all(const std::vector<std::vector<Action>>& cases, int rounds, std::uint32_t seed, int sequences,
               bool settle, const char* label) {
    for (int round = 0; round < rounds; ++round)
      for (const auto& actions : cases) ASSERT_NO_FATAL_FAILURE(run(actions, settle));
    Writer writer(maps, seed);
    for (int sequence = 0; sequence < sequences; ++sequence) {
      SCOPED_TRACE("sequence " + std::to_string(sequence));
      ASSERT_NO_FATAL_FAILURE(run(writer.next({}), settle));
    }
    for (const auto& [what, count] : counts) std::cout << "[" << label << "] " << what << " " << count << " times\n";
  }

  // Runs a sequence, each step once the service has handled the one before (`settle`), or in a
  // burst, each key as soon as the one before has gone out. A burst still waits before the steps
  // that are not keys (a paste comes after the keys that ended its dictation; Escape is taken by a
  // recording that has started; a layout switch and Ctrl+Z come between keys, not inside them).
  void run(const std::vector<Action>& actions, bool settle) {
    SCOPED_TRACE(describe(maps, actions));
    Expected expected(maps, modifier_keys);
    window_seen = 0;
    std::size_t events_seen = 0;
    std::vector<Event> reported;
    std::string fault;
    auto check = [&](std::size_t i) {
      if (!fault.empty()) return;
      const std::string at = " at step " + std::to_string(i + 1) + " (" + describe(maps, actions[i]) + ")";
      if (auto wrong = compare_window(expected, window_seen); !wrong.empty()) fault = wrong + at;
      // Once the window has its keys the server has sent the service all it sends of them too.
      service->settle();
      auto got = take_events();
      reported.insert(reported.end(), got.begin(), got.end());
      const std::vector<Event> want(expected.events.begin() + static_cast<long>(events_seen), expected.events.end());
      if (std::vector<Event>(reported.begin() + static_cast<long>(events_seen), reported.end()) != want && fault.empty())
        fault = "the service reported " +
                describe_events({reported.begin() + static_cast<long>(events_seen), reported.end()}) +
                " where it should have reported " + describe_events(want) + at;
      events_seen = reported.size();
    };
    bool stopped = false;
    for (std::size_t i = 0; i < actions.size() && fault.empty(); ++i) {
      const Action& action = actions[i];
      // A repeat comes from the server's own timer, once the keys before it are through: a burst
      // waits for them first, so that the repeat it waits for is the one it asked for.
      const bool key = action.step == Step::Press || action.step == Step::Release;
      if (!settle && !key && !stopped) service->settle();
      if (action.step == Step::Stop) {
        // Everything up to the matching Continue happens while the program is stopped: its X
        // threads read nothing then, as in a stopped process, so nothing here waits for them.
        expected.stop();
        stopped = true;
        linux::run_job_stop([&] {
          for (++i; i < actions.size() && actions[i].step != Step::Continue && fault.empty(); ++i) {
            ASSERT_NO_FATAL_FAILURE(perform(actions[i], expected));
            if (settle && fault.empty())
              if (auto wrong = compare_window(expected, window_seen); !wrong.empty())
                fault = wrong + " at step " + std::to_string(i + 1) + " (" + describe(maps, actions[i]) + ")";
          }
        });
        expected.go_on();
        stopped = false;
        if (settle) {
          service->settle();
          check(std::min(i, actions.size() - 1));
        }
        continue;
      }
        ASSERT_NO_FATAL_FAILURE(perform(action, expected));
      if (!settle && action.step == Step::SwitchLayout) service->settle();
      if (settle) {
        service->settle();
        check(i);
      }
    }
    ASSERT_EQ(fault, "");
    // The next key comes after all the others: once it is in, the server has dealt with them all.
    const KeyCode m = maps.code(kQwerty, XK_m);
    user.key_code(m, true);
    user.key_code(m, false);
    XSync(user.display.get(), False);
    expected.key(m, true);
    expected.key(m, false);
    service->settle();
    check(actions.size() - 1);
    ASSERT_EQ(fault, "");
    // With every key up: nobody holds the keyboard, and of the shortcuts only the registrations
    // themselves stay taken.
    Display* d = user.display.get();
    const int grabbed = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    ASSERT_EQ(grabbed, GrabSuccess) << "another program cannot take the keyboard";
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(user.can_grab_code(maps.code(kQwerty, XK_space), 0));
    EXPECT_TRUE(user.can_grab_code(maps.code(kQwerty, XK_f), ControlMask));
    EXPECT_TRUE(user.can_grab_code(maps.code(kDvorak, XK_f), ControlMask | ShiftMask));
    EXPECT_EQ(user.can_grab_code(maps.code(kQwerty, XK_Escape), 0), !expected.escape_taken());
    ASSERT_FALSE(HasFailure());
    // The next sequence starts as a dictation does, with nothing but the shortcuts taken.
    ASSERT_TRUE(service->unregister_hotkey(escape));
    for (const auto& event : reported) ++counts[event.hotkey + (event.state == ShortcutState::Pressed ? " pressed" : " released")];
  }

  std::vector<Action> known(std::initializer_list<std::pair<Step, KeySym>> steps) {
    std::vector<Action> actions;
    Layout layout = kQwerty;
    for (auto [step, key] : steps) {
      actions.push_back({step, key == NoSymbol ? KeyCode{0} : maps.code(layout, key), layout});
      if (step == Step::SwitchLayout) layout = layout == kQwerty ? kDvorak : kQwerty;
    }
    return actions;
  }

  test::Xvfb server;
  test::DisplayVariable display{server.display()};
  test::OtherClient user;
  test::FocusedWindow target;
  Keymaps maps;
  std::vector<KeyCode> modifier_keys;  // in the order the paste lets go of them
  std::shared_ptr<OwnKeyEvents> own = std::make_shared<OwnKeyEvents>();
  std::shared_ptr<PasteKeys> paste = linux::make_paste_keys(own);
  std::shared_ptr<GlobalShortcutService> service;
  const Hotkey escape{0, keyboard::kEscape};
  std::mutex mutex;
  std::vector<Event> events;
  std::map<std::string, int> counts;  // over every sequence
  std::size_t window_seen = 0;        // of the sequence's expected window keys, those checked
};

using enum Step;

// Each key waits for the service to have handled the one before, as keys a person types do: a
// chord is down long before the next key comes, and a recording takes Escape in that time.
TEST_F(ShortcutSequences, AtAPersonsPaceTheFocusGetsEveryOtherKeyAndNothingOfAHold) {
  const std::vector<std::vector<Action>> cases{
      // A second shortcut tapped during a hold.
      known({{Press, XK_Control_L}, {Press, XK_Shift_L}, {Press, XK_space}, {Press, XK_f}, {Release, XK_f},
             {Release, XK_space}, {Release, XK_Shift_L}, {Release, XK_Control_L}}),
      // The recording's Escape tapped once the shortcut's modifiers are up, on either shortcut.
      known({{Press, XK_Control_L}, {Press, XK_Shift_L}, {Press, XK_space}, {TakeEscape, NoSymbol},
             {Release, XK_Control_L}, {Release, XK_Shift_L}, {Press, XK_Escape}, {Release, XK_Escape},
             {Release, XK_space}, {GiveBackEscape, NoSymbol}}),
      known({{Press, XK_Control_L}, {Press, XK_Shift_L}, {Press, XK_f}, {TakeEscape, NoSymbol},
             {Release, XK_Control_L}, {Release, XK_Shift_L}, {Press, XK_Escape}, {Release, XK_Escape},
             {Release, XK_f}, {GiveBackEscape, NoSymbol}}),
      // The layout switched while Ctrl+Shift+F is held: F moves to another key code, where it works
      // at once, while the held key's repeats stay here and its release ends the hold.
      known({{Press, XK_Control_L}, {Press, XK_Shift_L}, {Press, XK_f}, {TakeEscape, NoSymbol},
             {SwitchLayout, NoSymbol}, {Repeat, XK_u}, {Release, XK_u}, {Press, XK_f},
             {Release, XK_f}, {Release, XK_Shift_L}, {Release, XK_Control_L}, {GiveBackEscape, NoSymbol},
             {Press, XK_u}, {Release, XK_u}, {SwitchLayout, NoSymbol}}),
      // The program stopped: a shortcut tapped and a key typed reach the focus, and once it goes on
      // the shortcut works again.
      known({{Stop, NoSymbol}, {Press, XK_Control_L}, {Press, XK_Shift_L}, {Press, XK_f}, {Release, XK_f},
             {Press, XK_k}, {Release, XK_k}, {Release, XK_Shift_L}, {Release, XK_Control_L}, {Continue, NoSymbol},
             {Press, XK_Control_L}, {Press, XK_Shift_L}, {Press, XK_f}, {Release, XK_f}, {Release, XK_Shift_L},
             {Release, XK_Control_L}}),
      // Stopped during a hold, and the shortcut let go meanwhile: its release ends the hold, once.
      known({{Press, XK_Control_L}, {Press, XK_Shift_L}, {Press, XK_space}, {Stop, NoSymbol},
             {Release, XK_space}, {Release, XK_Shift_L}, {Continue, NoSymbol}, {Release, XK_Control_L}}),
  };
  ASSERT_NO_FATAL_FAILURE(run_all(cases, 1, 20261217, 300, true, "sequences"));
}

// The same in bursts: each key sent as soon as the one before has gone out, so keys queue up behind
// the service's grabs and several come in one millisecond, as a keyboard's rollover sends them.
TEST_F(ShortcutSequences, InBurstsTheFocusGetsEveryOtherKeyAndNothingOfAHold) {
  const std::vector<std::vector<Action>> cases{
      // A shortcut let go, another pressed, and a key tapped, all in one millisecond.
      known({{Press, XK_Control_L}, {Press, XK_Shift_L}, {Press, XK_space}, {Release, XK_space}, {Press, XK_f},
             {Press, XK_k}, {Release, XK_k}, {Release, XK_f}, {Release, XK_Shift_L}, {Release, XK_Control_L}}),
  };
  ASSERT_NO_FATAL_FAILURE(run_all(cases, 20, 20261218, 200, false, "bursts"));
}

}  // namespace
