// Primary-button presses and releases on a window's web view, caught before WebKit handles them.
// Only the parts of the window inside its input shape receive the pointer at all; everything else
// passes to the window below.
#include <gtk/gtk.h>

#include "platform/linux/click_intercept.h"

namespace app_lib::platform::linux {
namespace {

struct Listener {
  GtkWidget* toplevel = nullptr;
  PointerHandler handler;
};

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* listener = static_cast<Listener*>(data);
  if (!listener->handler || event->button != 1) return FALSE;
  PointerEdge edge;
  if (event->type == GDK_BUTTON_PRESS) {
    edge = PointerEdge::Press;
  } else if (event->type == GDK_BUTTON_RELEASE) {
    edge = PointerEdge::Release;
  } else {
    return FALSE;  // the extra double- and triple-click presses
  }
  // Root coordinates less the window's origin: independent of which child window got the event.
  int ox = 0, oy = 0;
  if (GdkWindow* gdk = gtk_widget_get_window(listener->toplevel)) gdk_window_get_origin(gdk, &ox, &oy);
  Point local{event->x_root - ox, event->y_root - oy};
  return listener->handler(edge, local) ? TRUE : FALSE;
}

class LinuxClickIntercept final : public ClickIntercept {
 public:
  VoidResult attach(NativeWindow& window, PointerHandler handler) override {
    auto* toplevel = static_cast<GtkWidget*>(window.native_window());
    auto* view = static_cast<GtkWidget*>(window.native_webview());
    if (!toplevel || !view) return fail("The native window of " + window.label() + " is not available");
    std::lock_guard lock(mutex_);
    auto& listener = listeners_[view];
    if (!listener) {
      listener = std::make_unique<Listener>();
      gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
      g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), listener.get());
      g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), listener.get());
    }
    listener->toplevel = toplevel;
    listener->handler = std::move(handler);
    return {};
  }

 private:
  std::mutex mutex_;
  // The auxiliary windows live for the whole process, and so do their listeners.
  std::map<GtkWidget*, std::unique_ptr<Listener>> listeners_;
};

}  // namespace

std::shared_ptr<ClickIntercept> make_click_intercept() { return std::make_shared<LinuxClickIntercept>(); }

}  // namespace app_lib::platform::linux
