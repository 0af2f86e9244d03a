#pragma once
// The last mouse-button press on a window's web view, kept on the GtkWindow so a move-drag asked
// for by the page can hand the window manager the press that started it (button, root position
// and time). Main thread only.
#include <gtk/gtk.h>

namespace app_lib::shell {

struct ButtonPress {
  guint button = 0;
  int x_root = 0;
  int y_root = 0;
  guint32 time = GDK_CURRENT_TIME;
  bool held = false;  // not yet released
};

inline constexpr const char* kButtonPressKey = "vumo-last-button-press";

inline ButtonPress* button_press_of(GtkWidget* window) {
  auto* press = static_cast<ButtonPress*>(g_object_get_data(G_OBJECT(window), kButtonPressKey));
  if (!press) {
    press = new ButtonPress;
    g_object_set_data_full(G_OBJECT(window), kButtonPressKey, press,
                           [](gpointer data) { delete static_cast<ButtonPress*>(data); });
  }
  return press;
}

// Connected to the web view's press and release signals before the view's own handlers; never
// consumes the event.
inline gboolean remember_button_event(GtkWidget* view, GdkEventButton* event, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(view);
  if (!GTK_IS_WINDOW(window)) return FALSE;
  ButtonPress* press = button_press_of(window);
  if (event->type == GDK_BUTTON_RELEASE) {
    if (event->button == press->button) press->held = false;
    return FALSE;
  }
  press->button = event->button;
  press->x_root = int(event->x_root);
  press->y_root = int(event->y_root);
  press->time = event->time;
  press->held = true;
  return FALSE;
}

}  // namespace app_lib::shell
