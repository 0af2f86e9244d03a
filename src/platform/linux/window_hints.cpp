// The display hints on GTK 3 / X11. Every call runs on the main thread (callers go through the
// main-thread dispatch) and works on the GtkWindow behind the shell window.
#include <gtk/gtk.h>

#include <cmath>

#include "platform/linux/window_hints.h"

namespace app_lib::platform::linux {
namespace {

VoidResult native(NativeWindow& window, GtkWindow** out) {
  auto* widget = static_cast<GtkWidget*>(window.native_window());
  if (!widget || !GTK_IS_WINDOW(widget)) return fail("The native window of " + window.label() + " is not available");
  *out = GTK_WINDOW(widget);
  return {};
}

GdkWindowTypeHint gdk_hint(WindowTypeHint hint) {
  switch (hint) {
    case WindowTypeHint::Notification: return GDK_WINDOW_TYPE_HINT_NOTIFICATION;
    case WindowTypeHint::Utility: return GDK_WINDOW_TYPE_HINT_UTILITY;
    case WindowTypeHint::Normal: break;
  }
  return GDK_WINDOW_TYPE_HINT_NORMAL;
}

VoidResult shape_input(GtkWindow* gtk, const std::string& label, const InputRegion& region) {
  gtk_widget_realize(GTK_WIDGET(gtk));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
  if (!gdk) return fail("The window " + label + " is not realized");
  if (!region) {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    return {};
  }
  cairo_region_t* shape = cairo_region_create();
  for (const auto& r : *region) {
    // Whole pixels that cover the rectangle, so its edges still take the click.
    int x0 = int(std::floor(r.x)), y0 = int(std::floor(r.y));
    int x1 = int(std::ceil(r.x + r.width)), y1 = int(std::ceil(r.y + r.height));
    if (x1 <= x0 || y1 <= y0) continue;
    cairo_rectangle_int_t rect{x0, y0, x1 - x0, y1 - y0};
    cairo_region_union_rectangle(shape, &rect);
  }
  gdk_window_input_shape_combine_region(gdk, shape, 0, 0);
  cairo_region_destroy(shape);
  return {};
}

class LinuxWindowHints final : public WindowHints {
 public:
  VoidResult realize(NativeWindow& window) override {
    GtkWindow* gtk = nullptr;
    if (auto ok = native(window, &gtk); !ok) return ok;
    gtk_widget_realize(GTK_WIDGET(gtk));
    return {};
  }

  VoidResult apply_display_hints(NativeWindow& window, const DisplayHintPlan& plan) override {
    GtkWindow* gtk = nullptr;
    if (auto ok = native(window, &gtk); !ok) return ok;
    // The type hint only reaches the window manager while the window is unmapped.
    if (!gtk_widget_get_mapped(GTK_WIDGET(gtk))) gtk_window_set_type_hint(gtk, gdk_hint(plan.type_hint));
    if (plan.sticky) gtk_window_stick(gtk); else gtk_window_unstick(gtk);
    gtk_window_set_keep_above(gtk, plan.keep_above);
    gtk_window_set_skip_taskbar_hint(gtk, plan.skip_taskbar);
    gtk_window_set_skip_pager_hint(gtk, plan.skip_pager);
    gtk_window_set_accept_focus(gtk, plan.accept_focus);
    gtk_window_set_focus_on_map(gtk, plan.focus_on_map);
    if (plan.fixed_size) {
      // A non-resizable GtkWindow takes its web view's natural size, which is not the window's;
      // equal minimum and maximum sizes keep it fixed instead.
      const int w = int(std::lround(plan.fixed_size->width)), h = int(std::lround(plan.fixed_size->height));
      gtk_window_set_resizable(gtk, TRUE);
      GdkGeometry geometry{};
      geometry.min_width = geometry.max_width = w;
      geometry.min_height = geometry.max_height = h;
      gtk_window_set_geometry_hints(gtk, nullptr, &geometry, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
      gtk_window_resize(gtk, w, h);
    }
    return {};
  }

  VoidResult raise(NativeWindow& window) override {
    GtkWindow* gtk = nullptr;
    if (auto ok = native(window, &gtk); !ok) return ok;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk))) gdk_window_raise(gdk);
    return {};
  }

  VoidResult set_input_region(NativeWindow& window, const InputRegion& region) override {
    GtkWindow* gtk = nullptr;
    if (auto ok = native(window, &gtk); !ok) return ok;
    return shape_input(gtk, window.label(), region);
  }

  VoidResult set_skip_taskbar(NativeWindow& window, bool skip) override {
    GtkWindow* gtk = nullptr;
    if (auto ok = native(window, &gtk); !ok) return ok;
    gtk_window_set_skip_taskbar_hint(gtk, skip);
    return {};
  }
};

}  // namespace

std::shared_ptr<WindowHints> make_window_hints() { return std::make_shared<LinuxWindowHints>(); }

}  // namespace app_lib::platform::linux
