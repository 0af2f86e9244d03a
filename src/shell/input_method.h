#pragma once
// The web views' input method: GTK's own input method machinery (the user's input method module
// and its settings) driven on the toplevel's window instead of the view's.
//
// WebKit's default context hands GTK the view's own child window. GTK's X input method module (the
// default for zh, ja, ko and th locales, and for XIM-based input methods) asks for that window's X
// id, which makes it a native child window, and nothing WebKit draws reaches the screen through it
// any more: the window keeps an old frame and clicks land beside what is shown. The toplevel's
// window is native already. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace app_lib::shell {

// Gives the view a context of this kind; it follows the view's realize and unrealize.
void use_toplevel_input_method(WebKitWebView* view);

// What the focused field asks of the input method, in GTK's terms.
GtkInputPurpose to_gtk_input_purpose(WebKitInputPurpose purpose);
GtkInputHints to_gtk_input_hints(WebKitInputHints hints);

}  // namespace app_lib::shell
