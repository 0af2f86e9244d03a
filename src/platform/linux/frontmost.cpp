#include "platform/linux/frontmost.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

#include "platform/linux/x11_connection.h"

namespace app_lib::platform::linux {

namespace {

class X11Frontmost : public Frontmost {
 public:
  std::optional<FrontmostApp> frontmost() override {
    std::lock_guard lock(connection_.mutex);
    Display* display = connection_.get();
    if (!display) return std::nullopt;
    Window window = active_window(display);
    if (window == None) return std::nullopt;
    // The tracker asks ten times a second; while the same window stays in front, its description
    // is the one already read (a window's process and class are set before it is mapped). One
    // still missing either is read again.
    if (last_ && last_->window == window) return *last_;
    FrontmostApp app = describe(display, window);
    if (app.pid > 0 && !app.wm_class.empty()) last_ = app;
    else last_.reset();
    return app;
  }

  bool activate(std::int32_t pid, std::uint64_t window) override {
    std::lock_guard lock(connection_.mutex);
    Display* display = connection_.get();
    if (!display || pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return false;
    auto target = static_cast<Window>(window);
    auto owner = read_cardinals(display, target, "_NET_WM_PID", XA_CARDINAL);
    if (!owner || owner->empty() || static_cast<std::int32_t>((*owner)[0]) != pid) return false;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager-like tool acting for the user
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
    return true;
  }

  std::int32_t own_pid() override { return static_cast<std::int32_t>(::getpid()); }

 private:
  // The window the root's _NET_ACTIVE_WINDOW names. This connection watches the root's property
  // changes, so the property is read again only after the server said it changed: asking ten times
  // a second costs no round trip to the server (and wakes nothing there) while the front stays.
  Window active_window(Display* display) {
    Window root = DefaultRootWindow(display);
    if (active_atom_ == None) {
      // Watching starts before the first read, so a change made between the two is not missed.
      XSelectInput(display, root, PropertyChangeMask);
      active_atom_ = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
      active_stale_ = true;
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == PropertyNotify && event.xproperty.window == root && event.xproperty.atom == active_atom_)
        active_stale_ = true;
    }
    if (active_stale_) {
      auto active = read_cardinals(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
      active_ = active && !active->empty() ? static_cast<Window>((*active)[0]) : None;
      active_stale_ = false;
    }
    return active_;
  }

  static FrontmostApp describe(Display* display, Window window) {
    FrontmostApp app;
    app.window = window;
    if (auto pid = read_cardinals(display, window, "_NET_WM_PID", XA_CARDINAL); pid && !pid->empty()) {
      app.pid = static_cast<std::int32_t>((*pid)[0]);
    }
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
      if (hint.res_class) app.wm_class = hint.res_class;
      std::string instance = hint.res_name ? hint.res_name : "";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      app.name = app.wm_class.empty() ? instance : app.wm_class;
    }
    auto gtk_id = read_string(display, window, "_GTK_APPLICATION_ID");
    app.app_id = gtk_id && !gtk_id->empty() ? *gtk_id : app.wm_class;
    if (app.pid > 0) {
      std::error_code ec;
      auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(app.pid) + "/exe", ec);
      if (!ec) app.executable = exe;
      if (app.name.empty() && !ec) app.name = exe.filename().string();
    }
    return app;
  }

  X11Connection connection_;
  // Under connection_.mutex:
  std::optional<FrontmostApp> last_;
  Atom active_atom_ = None;  // set once the root's property changes are watched
  bool active_stale_ = true;
  Window active_ = None;
};

}  // namespace

std::shared_ptr<Frontmost> make_frontmost() { return std::make_shared<X11Frontmost>(); }

}  // namespace app_lib::platform::linux
