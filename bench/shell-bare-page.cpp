// The baseline for bench/shell-idle.sh: a bare WebKitGTK page in the same
// kind of window as the widget (borderless, transparent, 88 x 88, software
// rendering, shown once the page has drawn its first frame).
//   shell-bare-page HTML_FILE
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

GtkWidget* window = nullptr;

void reveal(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value) g_object_unref(value);
  gtk_widget_shape_combine_region(window, nullptr);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(
      view, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;", -1, nullptr,
      nullptr, nullptr, nullptr, reveal, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK page");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_widget_set_app_paintable(window, TRUE);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, visual);
  }
  gtk_window_set_default_size(GTK_WINDOW(window), 88, 88);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &transparent);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  cairo_region_t* nothing = cairo_region_create();
  gtk_widget_shape_combine_region(window, nothing);
  cairo_region_destroy(nothing);
  gtk_widget_show_all(window);
  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_main();
  return 0;
}
