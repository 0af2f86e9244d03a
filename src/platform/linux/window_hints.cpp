// The display hints on GTK 3 / X11. Every call runs on the main thread (callers go through the
// main-thread dispatch) and works on the GtkWindow behind the shell window.
#include <gtk/gtk.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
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

// What the paint that `cr` draws covers, in window points.
std::vector<Rect> clip_of(cairo_t* cr) {
  std::vector<Rect> rects;
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  if (list->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < list->num_rectangles; ++i) {
      const auto& r = list->rectangles[i];
      rects.push_back({r.x, r.y, r.width, r.height});
    }
  }
  cairo_rectangle_list_destroy(list);
  return rects;
}

// The alpha of the paint that `cr` draws at each probe (window points, inside what it paints).
std::vector<unsigned> alphas_at(cairo_t* cr, const std::vector<Point>& probes) {
  std::vector<unsigned> alphas(probes.size(), 0xff);
  if (probes.empty()) return alphas;
  cairo_surface_t* target = cairo_get_target(cr);
  double offset_x = 0, offset_y = 0, scale_x = 1, scale_y = 1;
  cairo_surface_get_device_offset(target, &offset_x, &offset_y);
  cairo_surface_get_device_scale(target, &scale_x, &scale_y);
  std::vector<std::pair<int, int>> at;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const auto& p : probes) {
    double x = p.x, y = p.y;
    cairo_user_to_device(cr, &x, &y);
    const int px = int(std::floor(x * scale_x + offset_x)), py = int(std::floor(y * scale_y + offset_y));
    x0 = at.empty() ? px : std::min(x0, px), y0 = at.empty() ? py : std::min(y0, py);
    x1 = at.empty() ? px : std::max(x1, px), y1 = at.empty() ? py : std::max(y1, py);
    at.push_back({px, py});
  }
  cairo_rectangle_int_t extents{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  cairo_surface_t* image = cairo_surface_map_to_image(target, &extents);
  // A paint without an alpha channel is opaque wherever it draws.
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (size_t i = 0; i < at.size(); ++i) {
      const auto [px, py] = at[i];
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, data + std::ptrdiff_t(py - y0) * stride + std::ptrdiff_t(px - x0) * 4, sizeof pixel);
      alphas[i] = pixel >> 24;
    }
  }
  cairo_surface_unmap_image(target, image);
  return alphas;
}

// Whether the paint that `cr` draws (of the whole window) draws the outline opaque and nothing
// opaque beside it, a shadow at most: the page's new card, not what the window held before.
bool paints_outline(cairo_t* cr, const std::vector<Rect>& outline, Size window) {
  constexpr unsigned kOpaque = 0xf8;
  const auto inside = paint_probes(outline), beside = beside_probes(outline, window);
  std::vector<Point> probes = inside;
  probes.insert(probes.end(), beside.begin(), beside.end());
  const auto alphas = alphas_at(cr, probes);
  for (size_t i = 0; i < alphas.size(); ++i) {
    if ((alphas[i] >= kOpaque) != (i < inside.size())) return false;
  }
  return true;
}

// The shapes asked for, per window, and what of its outline each window shows. Drawing to a shaped
// X window stops at its shape, so what a larger shape reveals holds nothing of the window until it
// is painted again, and without a compositing manager it shows black; and a window that maps
// first paints what its web view held when it was hidden. So a window shows more of its outline
// (and, after it was unmapped or showed nothing, any of it) only along with a paint of the whole
// window that draws the outline opaque and nothing opaque beside it. With a compositing manager
// the window is whole while it shows anything, so shadows show, and has no shape while it shows
// nothing. A compositing manager that starts or stops later gets the windows made whole or cut
// again. Main thread only.
class Shapes {
 public:
  void set(GtkWidget* widget, const WindowShape& shape) {
    auto [it, added] = windows_.try_emplace(widget);
    Shown& shown = it->second;
    if (added) {
      shown.widget = widget;
      g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
      g_signal_connect(widget, "unmap", G_CALLBACK(on_unmap), &shown);
      g_signal_connect_after(widget, "draw", G_CALLBACK(on_draw), &shown);
      g_signal_connect(widget, "realize", G_CALLBACK(repaint_whole_on_exposure), nullptr);
      if (gtk_widget_get_realized(widget)) repaint_whole_on_exposure(widget, nullptr);
      if (GdkFrameClock* clock = gtk_widget_get_frame_clock(widget)) {
        shown.clock = GDK_FRAME_CLOCK(g_object_ref(clock));
        g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &shown);
      }
    }
    follow(gtk_widget_get_screen(widget));
    shown.asked = shape;
    update(shown);
  }

 private:
  struct Shown {
    GtkWidget* widget = nullptr;
    GdkFrameClock* clock = nullptr;
    WindowShape asked;
    std::vector<Rect> showing;        // of the drawn outline asked for
    bool waiting = false;             // for a paint that draws all of it
    bool shape_after_paint = false;   // the paint that drew it is still to reach the window
  };

  static void apply(const Shown& shown) {
    GdkWindow* gdk = gtk_widget_get_window(shown.widget);
    if (!gdk) return;
    take_input(gdk, shown.asked.input);
    bound(gdk, bounding_of(shown));
  }

  // GDK follows the owner of the screen's compositing-manager selection (_NET_WM_CM_Sn).
  static bool composited(const Shown& shown) { return gdk_screen_is_composited(gtk_widget_get_screen(shown.widget)); }

  // Without a compositing manager the window is cut to what it shows of its outline; with one it
  // is whole while it shows anything, and its see-through part is blended with what lies below.
  static InputRegion bounding_of(const Shown& shown) {
    if (!shown.asked.drawn) return std::nullopt;
    if (!composited(shown)) return shown.showing;
    if (shown.showing.empty()) return std::vector<Rect>{};
    return std::nullopt;
  }

  static void update(Shown& shown) {
    const auto& drawn = shown.asked.drawn;
    shown.shape_after_paint = false;
    if (!drawn) {
      shown.waiting = false;
      shown.showing.clear();
      apply(shown);
      return;
    }
    shown.showing = common_rects(shown.showing, *drawn);
    apply(shown);
    shown.waiting = area_of(shown.showing) < area_of(*drawn);
    if (shown.waiting) gtk_widget_queue_draw(shown.widget);
  }

  // Each paint of a window that waits is read before GDK copies it to the window. Once it draws the
  // outline, the window takes the outline's shape: without a compositing manager at once, so the
  // copy that follows in the same flush lands inside it; with one once the copy is on its way, so
  // the manager never blends what the window held before.
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto& shown = *static_cast<Shown*>(data);
    if (!shown.waiting || !shown.asked.drawn) return FALSE;
    const auto& drawn = *shown.asked.drawn;
    const Size size{double(gtk_widget_get_allocated_width(widget)), double(gtk_widget_get_allocated_height(widget))};
    const std::vector<Rect> whole{{0, 0, size.width, size.height}};
    if (area_of(common_rects(clip_of(cr), whole)) < area_of(whole)) {
      gtk_widget_queue_draw(widget);  // a paint of only part of the window; the next one is whole
      return FALSE;
    }
    if (!paints_outline(cr, drawn, size)) return FALSE;  // the page's frame is still to come
    shown.waiting = false;
    shown.showing = drawn;
    if (composited(shown)) shown.shape_after_paint = true;
    else apply(shown);
    return FALSE;
  }

  static void on_after_paint(GdkFrameClock*, gpointer data) {
    auto& shown = *static_cast<Shown*>(data);
    if (!shown.shape_after_paint) return;
    shown.shape_after_paint = false;
    apply(shown);
  }

  // The web view paints a part of itself wrong (drawn out of place, most of the part see-through,
  // black without a compositing manager): what an exposure (a larger shape, a window moved away)
  // uncovers is drawn by a paint of the whole window, which the exposure's own invalidation joins.
  static void repaint_whole_on_exposure(GtkWidget* widget, gpointer) {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk) gdk_window_add_filter(gdk, on_x_event, gdk);
  }

  static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer gdk) {
    if (static_cast<XEvent*>(xevent)->type == Expose) gdk_window_invalidate_rect(static_cast<GdkWindow*>(gdk), nullptr, FALSE);
    return GDK_FILTER_CONTINUE;
  }

  // A window maps again with what its pixels held lost, and its web view's first paint is of the
  // page it showed before: it shows nothing until its page has drawn anew.
  static void on_unmap(GtkWidget*, gpointer data) {
    auto& shown = *static_cast<Shown*>(data);
    shown.showing.clear();
    update(shown);
  }

  void follow(GdkScreen* screen) {
    if (!screen || followed_ == screen) return;
    followed_ = screen;
    g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), this);
  }

  // A window drawn whole while one blended it is cut to what it paints from now on.
  static void on_composited_changed(GdkScreen*, gpointer self) {
    for (auto& [widget, shown] : static_cast<Shapes*>(self)->windows_) {
      shown.showing.clear();
      update(shown);
    }
  }

  static void on_destroy(GtkWidget* widget, gpointer self) {
    auto& windows = static_cast<Shapes*>(self)->windows_;
    auto it = windows.find(widget);
    if (it == windows.end()) return;
    g_signal_handlers_disconnect_by_data(widget, &it->second);
    if (it->second.clock) {
      g_signal_handlers_disconnect_by_data(it->second.clock, &it->second);
      g_object_unref(it->second.clock);
    }
    windows.erase(it);
  }

  std::map<GtkWidget*, Shown> windows_;  // nodes stay put: the signals hold their addresses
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
