// The display hints on GTK 3 / X11. Every call runs on the main thread (callers go through the
// main-thread dispatch) and works on the GtkWindow behind the shell window.
#include <gtk/gtk.h>

#include <cmath>
#include <map>
#include <vector>

#include "platform/linux/window_hints.h"

// After the project's headers: Xlib's macros (None, Status, ...) would meet their names.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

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

// Whole pixels that cover each rectangle, so its edges still count; nullptr for "everywhere".
cairo_region_t* region_of(const InputRegion& rects) {
  if (!rects) return nullptr;
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : *rects) {
    int x0 = int(std::floor(r.x)), y0 = int(std::floor(r.y));
    int x1 = int(std::ceil(r.x + r.width)), y1 = int(std::ceil(r.y + r.height));
    if (x1 <= x0 || y1 <= y0) continue;
    cairo_rectangle_int_t rect{x0, y0, x1 - x0, y1 - y0};
    cairo_region_union_rectangle(region, &rect);
  }
  return region;
}

void take_input(GdkWindow* gdk, const InputRegion& rects) {
  cairo_region_t* region = region_of(rects);
  gdk_window_input_shape_combine_region(gdk, region, 0, 0);
  if (region) cairo_region_destroy(region);
}

// The bounding shape goes to the X window directly: a shape given to GDK also clips GDK's own
// drawing of the window, and the web view's page is then never painted inside it.
void bound(GdkWindow* gdk, const InputRegion& rects) {
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const Window xid = GDK_WINDOW_XID(gdk);
  if (!rects) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  // Window points are device pixels times the scale.
  const int scale = gdk_window_get_scale_factor(gdk);
  std::vector<XRectangle> pixels;
  for (const auto& r : *rects) {
    const int x0 = int(std::floor(r.x * scale)), y0 = int(std::floor(r.y * scale));
    const int x1 = int(std::ceil((r.x + r.width) * scale)), y1 = int(std::ceil((r.y + r.height) * scale));
    if (x1 <= x0 || y1 <= y0) continue;
    pixels.push_back({short(x0), short(y0), static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)});
  }
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, pixels.data(), int(pixels.size()), ShapeSet, Unsorted);
}

// The shapes asked for, per window, so a compositing manager that starts or stops later gets the
// window cut or made whole again. Main thread only.
class Shapes {
 public:
  void set(GtkWidget* widget, const WindowShape& shape) {
    auto [it, added] = shapes_.insert_or_assign(widget, shape);
    if (added) g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
    follow(gtk_widget_get_screen(widget));
    apply(widget, it->second);
  }

 private:
  static void apply(GtkWidget* widget, const WindowShape& shape) {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk) return;
    take_input(gdk, shape.input);
    // GDK follows the owner of the screen's compositing-manager selection (_NET_WM_CM_Sn).
    const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(widget));
    bound(gdk, composited ? std::nullopt : shape.drawn);
  }

  void follow(GdkScreen* screen) {
    if (!screen || followed_ == screen) return;
    followed_ = screen;
    g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), this);
  }

  static void on_composited_changed(GdkScreen*, gpointer self) {
    for (const auto& [widget, shape] : static_cast<Shapes*>(self)->shapes_) apply(widget, shape);
  }

  static void on_destroy(GtkWidget* widget, gpointer self) { static_cast<Shapes*>(self)->shapes_.erase(widget); }

  std::map<GtkWidget*, WindowShape> shapes_;
  GdkScreen* followed_ = nullptr;
};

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
    // The type hint only reaches the window manager while the window is unmapped, and so does
    // override-redirect.
    if (!gtk_widget_get_mapped(GTK_WIDGET(gtk))) {
      gtk_window_set_type_hint(gtk, gdk_hint(plan.type_hint));
      gtk_widget_realize(GTK_WIDGET(gtk));
      if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk))) gdk_window_set_override_redirect(gdk, plan.unmanaged);
    }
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

  VoidResult set_shape(NativeWindow& window, const WindowShape& shape) override {
    GtkWindow* gtk = nullptr;
    if (auto ok = native(window, &gtk); !ok) return ok;
    gtk_widget_realize(GTK_WIDGET(gtk));
    if (!gtk_widget_get_window(GTK_WIDGET(gtk))) return fail("The window " + window.label() + " is not realized");
    shapes_.set(GTK_WIDGET(gtk), shape);
    return {};
  }

  VoidResult set_skip_taskbar(NativeWindow& window, bool skip) override {
    GtkWindow* gtk = nullptr;
    if (auto ok = native(window, &gtk); !ok) return ok;
    gtk_window_set_skip_taskbar_hint(gtk, skip);
    return {};
  }

 private:
  Shapes shapes_;
};

}  // namespace

std::shared_ptr<WindowHints> make_window_hints() { return std::make_shared<LinuxWindowHints>(); }

}  // namespace app_lib::platform::linux
