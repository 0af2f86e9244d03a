#include "platform/linux/paste_xtest.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fmt/format.h>

#include <array>
#include <vector>

#include "base/lazy_library.h"
#include "platform/linux/input_source_xkb.h"
#include "platform/linux/x11_connection.h"
#include "platform/own_key_events.h"

namespace app_lib::platform::linux {

namespace {

// Opened when keys are first sent or the display is asked whether it takes them, not with the
// program (see lazy_library.h).
struct XTestApi {
  static constexpr const char* kName = "libXtst";
  static constexpr const char* kSoname = "libXtst.so.6";
  decltype(&XTestQueryExtension) query_extension = nullptr;
  decltype(&XTestFakeKeyEvent) fake_key_event = nullptr;

  void bind(LibraryBinder& b) {
    b(query_extension, "XTestQueryExtension");
    b(fake_key_event, "XTestFakeKeyEvent");
  }
};

class XTestPasteKeys : public PasteKeys {
 public:
  explicit XTestPasteKeys(std::shared_ptr<OwnKeyEvents> own) : own_(std::move(own)) {}

  bool can_send_keys() override {
    std::lock_guard lock(connection_.mutex);
    Display* display = connection_.get();
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    auto xtest = lazy_library<XTestApi>();
    return display && xtest && (*xtest)->query_extension(display, &event_base, &error_base, &major, &minor);
  }

  VoidResult send_paste(PasteChord chord) override {
    std::lock_guard lock(connection_.mutex);
    Display* display = connection_.get();
    if (!display) return fail("Failed to create an X11 event source");
    auto xtest = lazy_library<XTestApi>();
    if (!xtest) return fail("Failed to create an X11 event source: " + xtest.error());

    // One burst, the releases included: nothing the user holds can act in between.
    std::vector<std::pair<KeyCode, bool>> events = held_modifier_releases(display);
    const std::size_t releases = events.size();

    KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    bool with_shift = chord != PasteChord::ControlV;
    if (with_shift && shift == 0) return fail(fmt::format("Failed to create keyboard event for keycode {}", "Shift_L"));

    if (pastes_primary_selection(chord)) {
      KeyCode insert = XKeysymToKeycode(display, XK_Insert);
      if (insert == 0) return fail(fmt::format("Failed to create keyboard event for keycode {}", "Insert"));
      events.insert(events.end(), {{shift, true}, {insert, true}, {insert, false}, {shift, false}});
    } else {
      int group = current_xkb_group(display).value_or(0);
      KeyCode v = key_typing(display, XK_v, group);
      if (v == 0) return fail("Failed to paste: no key of the current keyboard layout types V");
      KeyCode control = XKeysymToKeycode(display, XK_Control_L);
      if (control == 0) return fail(fmt::format("Failed to create keyboard event for keycode {}", "Control_L"));
      events.emplace_back(control, true);
      if (with_shift) events.emplace_back(shift, true);
      events.emplace_back(v, true);
      events.emplace_back(v, false);
      if (with_shift) events.emplace_back(shift, false);
      events.emplace_back(control, false);
    }
    std::size_t first = 0;
    if (chord == PasteChord::FocusChangeShiftInsert) {
      // The releases before the focus change: Control and Shift let go could start that mode.
      if (auto sent = send_keys(**xtest, display, events, 0, releases); !sent) return sent;
      XSync(display, False);
      change_focus(display);
      first = releases;
    }
    if (auto sent = send_keys(**xtest, display, events, first, events.size()); !sent) return sent;
    // Once the server has answered, it has taken every key: the readers may then learn which of them
    // never reach them.
    XSync(display, False);
    if (own_) own_->close_span();
    return {};
  }

 private:
  VoidResult send_keys(const XTestApi& xtest, Display* display, const std::vector<std::pair<KeyCode, bool>>& events,
                       std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      auto [code, press] = events[i];
      if (!xtest.fake_key_event(display, code, press ? True : False, CurrentTime)) {
        XSync(display, False);
        if (own_) own_->close_span();
        return fail(fmt::format("Failed to create keyboard event for keycode {}", static_cast<int>(code)));
      }
      // Noted while the request still waits in Xlib's buffer, so before any reader can see it.
      if (own_) own_->note(code, press);
    }
    return {};
  }

  // The focused window loses the focus and gets it back, as its own program alone sees it: an
  // event sent with no mask goes only to the window's creator, so the window manager hears nothing.
  static void change_focus(Display* display) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot) return;
    XEvent event{};
    event.xfocus.type = FocusOut;
    event.xfocus.display = display;
    event.xfocus.window = focus;
    event.xfocus.mode = NotifyNormal;
    event.xfocus.detail = NotifyNonlinear;
    XSendEvent(display, focus, False, NoEventMask, &event);
    event.xfocus.type = FocusIn;
    XSendEvent(display, focus, False, NoEventMask, &event);
  }

  // A modifier the user still holds would turn Control+V into another shortcut.
  static std::vector<std::pair<KeyCode, bool>> held_modifier_releases(Display* display) {
    std::vector<std::pair<KeyCode, bool>> releases;
    std::array<char, 32> keys{};
    XQueryKeymap(display, keys.data());
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return releases;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
      KeyCode code = map->modifiermap[i];
      if (code == 0) continue;
      if (keys[code / 8] & (1 << (code % 8))) releases.emplace_back(code, false);
    }
    XFreeModifiermap(map);
    return releases;
  }

  static KeyCode key_typing(Display* display, KeySym wanted, int group) {
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    for (int code = min_code; code <= max_code; ++code) {
      if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), group, 0) == wanted) {
        return static_cast<KeyCode>(code);
      }
    }
    return 0;
  }

  X11Connection connection_;
  std::shared_ptr<OwnKeyEvents> own_;
};

}  // namespace

std::shared_ptr<PasteKeys> make_paste_keys(std::shared_ptr<OwnKeyEvents> own) {
  return std::make_shared<XTestPasteKeys>(std::move(own));
}

}  // namespace app_lib::platform::linux
