/*
 * Joins WebKit's input method interface to a GTK multicontext, one pair for each web view. Calls
 * from WebKit arrive through the overridden class functions and go on to the GTK context, whose
 * signals come back through handlers that emit the matching signals on the WebKit side. Both
 * directions share the InputState kept inside the GObject instance. use_toplevel_input_method()
 * builds the object and ties it to the view, whose realize and unrealize then set and clear the
 * client window.
 */
#include "shell/input_method.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace app_lib::shell {

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// What one context holds; it lives and dies with its GObject instance.
struct InputState {
  // Owns the reference that the constructor returns; the deleter gives it back when the state is
  // destroyed.
  std::unique_ptr<GtkIMContext, GObjectUnref> gtk{gtk_im_multicontext_new()};
  // Registered as a GObject weak pointer, so it turns null by itself when the view goes, and its
  // address must stay put until then.
  GtkWidget* view = nullptr;  // weak: the view holds its context, not the other way round
  // The last text WebKit reported, kept so that the input method can be answered at once; the
  // cursor is a byte index into it and stays within its size.
  std::string surrounding;
  guint surrounding_cursor = 0;
};

// GObject allocates this as raw zeroed memory and treats its start as the parent, so
// parent_instance must stay first and state needs explicit construction and destruction.
struct ToplevelInputMethod {
  WebKitInputMethodContext parent_instance;
  InputState state;
};

struct ToplevelInputMethodClass {
  WebKitInputMethodContextClass parent_class;
};

// Generates the type function and toplevel_input_method_parent_class, and binds the init and
// class_init functions below by their exact names.
G_DEFINE_TYPE(ToplevelInputMethod, toplevel_input_method, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

InputState& state_of(gpointer context) {
  return G_TYPE_CHECK_INSTANCE_CAST(context, toplevel_input_method_get_type(), ToplevelInputMethod)->state;
}

GtkIMContext* gtk_of(gpointer context) { return state_of(context).gtk.get(); }

// The input method works on the toplevel's window while the view is realized.
void on_view_realize(gpointer context) {
  GtkWidget* view = state_of(context).view;
  GtkWidget* toplevel = view ? gtk_widget_get_toplevel(view) : nullptr;
  // gtk_widget_get_toplevel() returns the topmost ancestor even when that is no window, as for a
  // view not yet packed into one, hence the second check.
  if (toplevel && gtk_widget_is_toplevel(toplevel))
    gtk_im_context_set_client_window(gtk_of(context), gtk_widget_get_window(toplevel));
}

void on_view_unrealize(gpointer context) { gtk_im_context_set_client_window(gtk_of(context), nullptr); }

// Sends both properties whichever of them changed; init also calls it once, so the GTK context
// starts out in step.
void forward_purpose(gpointer context) {
  auto* self = WEBKIT_INPUT_METHOD_CONTEXT(context);
  g_object_set(gtk_of(context), "input-purpose", to_gtk_input_purpose(webkit_input_method_context_get_input_purpose(self)),
               "input-hints", to_gtk_input_hints(webkit_input_method_context_get_input_hints(self)), nullptr);
}

void set_enable_preedit(WebKitInputMethodContext* context, gboolean enabled) {
  gtk_im_context_set_use_preedit(gtk_of(context), enabled);
}

// GTK gives the underlines' ranges in bytes of the preedit text; WebKit counts characters.
GList* underlines_of(const char* text, PangoAttrList* attributes) {
  GList* underlines = nullptr;
  // With no text or no attributes the list is empty, which GList represents as null.
  if (!text || !attributes) return underlines;
  const gint bytes = gint(std::strlen(text));
  PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
  do {
    if (!pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE)) continue;
    gint start = 0, end = 0;
    pango_attr_iterator_range(it, &start, &end);
    // The last attribute run can end at G_MAXINT, so ranges are cut to the text before any pointer
    // is formed. With two characters of three bytes each, a run from 3 to G_MAXINT becomes bytes 3
    // to 6, then characters 1 to 2.
    start = CLAMP(start, 0, bytes);
    end = CLAMP(end, start, bytes);
    auto* underline = webkit_input_method_underline_new(guint(g_utf8_pointer_to_offset(text, text + start)),
                                                        guint(g_utf8_pointer_to_offset(text, text + end)));
    if (auto* colour = reinterpret_cast<PangoAttrColor*>(pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE_COLOR))) {
      // Pango's channels run from 0 to 65535 and GDK's from 0 to 1, so 65535 becomes 1.0; the
      // underline is made opaque.
      GdkRGBA rgba{colour->color.red / 65535.0, colour->color.green / 65535.0, colour->color.blue / 65535.0, 1.0};
      webkit_input_method_underline_set_color(underline, &rgba);
    }
    // Prepending avoids walking the list for each run; the reversal at the end restores text
    // order.
    underlines = g_list_prepend(underlines, underline);
  } while (pango_attr_iterator_next(it));
  pango_attr_iterator_destroy(it);
  return g_list_reverse(underlines);
}

// Each output may be null. The underlines are worked out while the preedit text is still held
// here; after that the text passes to the caller, or is freed if nobody wants it. GTK already
// counts the cursor in characters, so it needs no conversion.
void get_preedit(WebKitInputMethodContext* context, gchar** text, GList** underlines, guint* cursor_offset) {
  gchar* preedit = nullptr;
  PangoAttrList* attributes = nullptr;
  gint cursor = 0;
  gtk_im_context_get_preedit_string(gtk_of(context), &preedit, &attributes, &cursor);
  if (underlines) *underlines = underlines_of(preedit, attributes);
  if (cursor_offset) *cursor_offset = guint(MAX(cursor, 0));
  if (attributes) pango_attr_list_unref(attributes);
  if (text) *text = preedit;
  else g_free(preedit);
}

// TRUE means the input method consumed the key, so WebKit must not handle it as ordinary typing.
gboolean filter_key_event(WebKitInputMethodContext* context, GdkEventKey* event) {
  return gtk_im_context_filter_keypress(gtk_of(context), event);
}

void notify_focus_in(WebKitInputMethodContext* context) { gtk_im_context_focus_in(gtk_of(context)); }

void notify_focus_out(WebKitInputMethodContext* context) { gtk_im_context_focus_out(gtk_of(context)); }

// WebKit gives the caret in the view's coordinates; the input method wants its client window's.
void notify_cursor_area(WebKitInputMethodContext* context, int x, int y, int width, int height) {
  GtkWidget* view = state_of(context).view;
  if (!view) return;
  GdkRectangle area{x, y, width, height};
  // Only the origin moves: a caret at (10, 20) in a view placed 40 pixels down its toplevel goes
  // out as (10, 60). If the translation fails, area keeps the view's coordinates it was filled
  // with.
  gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), x, y, &area.x, &area.y);
  gtk_im_context_set_cursor_location(gtk_of(context), &area);
}

void notify_surrounding(WebKitInputMethodContext* context, const gchar* text, guint length, guint cursor_index,
                        guint) {
  InputState& state = state_of(context);
  // Takes the length as given instead of looking for a terminator; null text clears the copy. An
  // index past the end is pulled back, so 9 in a text of 5 bytes becomes 5.
  state.surrounding.assign(text ? text : "", text ? length : 0);
  state.surrounding_cursor = MIN(cursor_index, guint(state.surrounding.size()));
}

void reset(WebKitInputMethodContext* context) { gtk_im_context_reset(gtk_of(context)); }

void on_commit(GtkIMContext*, const char* text, gpointer context) {
  g_signal_emit_by_name(context, "committed", text);
}

gboolean on_retrieve_surrounding(GtkIMContext* gtk, gpointer context) {
  const InputState& state = state_of(context);
  gtk_im_context_set_surrounding(gtk, state.surrounding.c_str(), gint(state.surrounding.size()),
                                 gint(state.surrounding_cursor));
  // TRUE tells GTK that the surrounding text was supplied, even when it is empty.
  return TRUE;
}

gboolean on_delete_surrounding(GtkIMContext*, gint offset, gint n_chars, gpointer context) {
  // The offset counts characters from the cursor and may be negative: -1 with a count of 1 removes
  // the character before it. A negative count becomes 0 before the unsigned cast.
  g_signal_emit_by_name(context, "delete-surrounding", offset, guint(MAX(n_chars, 0)));
  return TRUE;
}

void toplevel_input_method_init(ToplevelInputMethod* self) {
  // Must come first: it creates the GTK context that the connections below attach to.
  new (&self->state) InputState();
  GtkIMContext* gtk = self->state.gtk.get();
  // Connecting swapped passes the WebKit context as the first argument, which is all these three
  // handlers need.
  g_signal_connect_swapped(gtk, "preedit-start", G_CALLBACK(+[](gpointer context) {
                             g_signal_emit_by_name(context, "preedit-started");
                           }), self);
  g_signal_connect_swapped(gtk, "preedit-changed", G_CALLBACK(+[](gpointer context) {
                             g_signal_emit_by_name(context, "preedit-changed");
                           }), self);
  g_signal_connect_swapped(gtk, "preedit-end", G_CALLBACK(+[](gpointer context) {
                             g_signal_emit_by_name(context, "preedit-finished");
                           }), self);
  g_signal_connect(gtk, "commit", G_CALLBACK(on_commit), self);
  g_signal_connect(gtk, "retrieve-surrounding", G_CALLBACK(on_retrieve_surrounding), self);
  g_signal_connect(gtk, "delete-surrounding", G_CALLBACK(on_delete_surrounding), self);
  g_signal_connect(self, "notify::input-purpose", G_CALLBACK(forward_purpose), nullptr);
  g_signal_connect(self, "notify::input-hints", G_CALLBACK(forward_purpose), nullptr);
  forward_purpose(self);
}

// Undoes init and the view link in order: the handlers go while the GTK context still exists, and
// the weak pointer goes before the memory it points into. The parent's finalize comes last because
// it releases the instance itself.
void finalize(GObject* object) {
  InputState& state = state_of(object);
  gtk_im_context_set_client_window(state.gtk.get(), nullptr);
  g_signal_handlers_disconnect_by_data(state.gtk.get(), object);
  if (state.view) g_object_remove_weak_pointer(G_OBJECT(state.view), reinterpret_cast<gpointer*>(&state.view));
  state.~InputState();
  G_OBJECT_CLASS(toplevel_input_method_parent_class)->finalize(object);
}

void toplevel_input_method_class_init(ToplevelInputMethodClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  WebKitInputMethodContextClass* context = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
  context->set_enable_preedit = set_enable_preedit;
  context->get_preedit = get_preedit;
  context->filter_key_event = filter_key_event;
  context->notify_focus_in = notify_focus_in;
  context->notify_focus_out = notify_focus_out;
  context->notify_cursor_area = notify_cursor_area;
  context->notify_surrounding = notify_surrounding;
  context->reset = reset;
}

}  // namespace

// Purposes without a case of their own end up as free form.
GtkInputPurpose to_gtk_input_purpose(WebKitInputPurpose purpose) {
  switch (purpose) {
    case WEBKIT_INPUT_PURPOSE_DIGITS: return GTK_INPUT_PURPOSE_DIGITS;
    case WEBKIT_INPUT_PURPOSE_NUMBER: return GTK_INPUT_PURPOSE_NUMBER;
    case WEBKIT_INPUT_PURPOSE_PHONE: return GTK_INPUT_PURPOSE_PHONE;
    case WEBKIT_INPUT_PURPOSE_URL: return GTK_INPUT_PURPOSE_URL;
    case WEBKIT_INPUT_PURPOSE_EMAIL: return GTK_INPUT_PURPOSE_EMAIL;
    case WEBKIT_INPUT_PURPOSE_PASSWORD: return GTK_INPUT_PURPOSE_PASSWORD;
    case WEBKIT_INPUT_PURPOSE_FREE_FORM: break;
  }
  return GTK_INPUT_PURPOSE_FREE_FORM;
}

GtkInputHints to_gtk_input_hints(WebKitInputHints hints) {
  // Pairs the flags by name, so nothing depends on both enums using the same bits. Lowercase plus
  // spellcheck gives GTK's same two flags; no hints at all gives only NO_SPELLCHECK.
  constexpr std::pair<WebKitInputHints, GtkInputHints> kSame[] = {
      {WEBKIT_INPUT_HINT_LOWERCASE, GTK_INPUT_HINT_LOWERCASE},
      {WEBKIT_INPUT_HINT_UPPERCASE_CHARS, GTK_INPUT_HINT_UPPERCASE_CHARS},
      {WEBKIT_INPUT_HINT_UPPERCASE_WORDS, GTK_INPUT_HINT_UPPERCASE_WORDS},
      {WEBKIT_INPUT_HINT_UPPERCASE_SENTENCES, GTK_INPUT_HINT_UPPERCASE_SENTENCES},
      {WEBKIT_INPUT_HINT_INHIBIT_OSK, GTK_INPUT_HINT_INHIBIT_OSK},
  };
  // A field that does not ask for spell checking has it off, as GTK's own entries say outright.
  unsigned gtk = (hints & WEBKIT_INPUT_HINT_SPELLCHECK) ? GTK_INPUT_HINT_SPELLCHECK : GTK_INPUT_HINT_NO_SPELLCHECK;
  for (auto [webkit, same] : kSame)
    if (hints & webkit) gtk |= same;
  return GtkInputHints(gtk);
}

void use_toplevel_input_method(WebKitWebView* view) {
  auto* context = G_TYPE_CHECK_INSTANCE_CAST(g_object_new(toplevel_input_method_get_type(), nullptr),
                                             toplevel_input_method_get_type(), ToplevelInputMethod);
  InputState& state = context->state;
  state.view = GTK_WIDGET(view);
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&state.view));
  // The window is let go before the view's windows go, and taken once the view (and so its
  // toplevel) is realized.
  g_signal_connect_object(view, "realize", G_CALLBACK(on_view_realize), context,
                          GConnectFlags(G_CONNECT_SWAPPED | G_CONNECT_AFTER));
  g_signal_connect_object(view, "unrealize", G_CALLBACK(on_view_unrealize), context, G_CONNECT_SWAPPED);
  // A view that is already realized will not send the signal now, so its toplevel's window is
  // taken here.
  if (gtk_widget_get_realized(GTK_WIDGET(view))) on_view_realize(context);
  webkit_web_view_set_input_method_context(view, WEBKIT_INPUT_METHOD_CONTEXT(context));
  // The view holds its own reference by now; dropping this one leaves the context's lifetime to
  // it.
  g_object_unref(context);
}

}  // namespace app_lib::shell
