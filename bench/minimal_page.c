/* The smallest WebKitGTK program: one window, one web view, one line of HTML. It prints the wall
 * clock times (ms since the epoch) of the page's first contentful paint and of when the page began
 * loading, and quits, so the start-up benchmark can set the program's own first paint beside what
 * the web engine needs at least.
 * With the argument "stay" it keeps running after the paint (for its idle memory), with "hide" it
 * also hides its window then (for its idle CPU with the window hidden). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><body><p>Hello</p><script>"
    "new PerformanceObserver((list) => {"
    "  for (const entry of list.getEntries()) {"
    "    if (entry.name === 'first-contentful-paint')"
    "      window.webkit.messageHandlers.paint.postMessage("
    "        (performance.timeOrigin + entry.startTime) + ' ' + performance.timing.navigationStart);"
    "  }"
    "}).observe({ type: 'paint', buffered: true });"
    "</script></body></html>";

static const char *mode = "";

static void on_paint(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer data) {
  (void)manager;
  JSCValue *value = webkit_javascript_result_get_js_value(result);
  char *text = jsc_value_to_string(value);
  printf("%s\n", text);
  fflush(stdout);
  g_free(text);
  if (strcmp(mode, "hide") == 0)
    gtk_widget_hide(GTK_WIDGET(data));
  else if (strcmp(mode, "stay") != 0)
    gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc > 1) mode = argv[1];
  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_signal_connect(manager, "script-message-received::paint", G_CALLBACK(on_paint), window);
  webkit_user_content_manager_register_script_message_handler(manager, "paint");
  gtk_window_set_default_size(GTK_WINDOW(window), 950, 700);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(manager);
  /* Painted as the program's opaque windows are. */
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
