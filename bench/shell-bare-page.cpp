// The baseline for bench/shell-idle.sh: a bare WebKitGTK page in the same
// kind of window as the widget (borderless, transparent, 88 x 88, software
// rendering, shown once the page has drawn its first frame).
//   shell-bare-page [--size WxH] [--query ?Q] HTML_FILE
//   shell-bare-page [--size WxH] [--query ?Q] FOLDER
//                              a folder's index.html, served from a scheme of
//                              its own as the widget serves its page (the
//                              widget's built page: the page alone, on its
//                              sample data), with the query string given
// --size: the window's size (88x88 unless given, the orb's).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

constexpr const char* folder_scheme = "bench";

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

// Files of the served folder by their path; nothing outside it.
void serve(WebKitURISchemeRequest* request, gpointer folder) {
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  gchar* file = g_build_filename(static_cast<const char*>(folder), path, nullptr);
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (strstr(path, "..") || !g_file_get_contents(file, &contents, &length, &error)) {
    if (!error) error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "not served");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  const char* type = g_str_has_suffix(path, ".js")    ? "text/javascript"
                     : g_str_has_suffix(path, ".css") ? "text/css"
                     : g_str_has_suffix(path, ".png") ? "image/png"
                                                      : "text/html";
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type);
  g_object_unref(stream);
  g_free(file);
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  int width = 88, height = 88;
  std::string query;
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    if (strcmp(argv[arg], "--size") == 0 && sscanf(argv[arg + 1], "%dx%d", &width, &height) == 2) continue;
    if (strcmp(argv[arg], "--query") == 0) {
      query = argv[arg + 1];
      continue;
    }
    return 2;
  }
  if (arg + 1 != argc) return 2;
  char* page = argv[arg];
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK page");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_widget_set_app_paintable(window, TRUE);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, visual);
  }
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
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
  if (g_file_test(page, G_FILE_TEST_IS_DIR)) {
    webkit_web_context_register_uri_scheme(context, folder_scheme, serve, page, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          folder_scheme);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                             (std::string(folder_scheme) + "://page/index.html" + query).c_str());
  } else {
    gchar* uri = g_filename_to_uri(page, nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
  }
  gtk_main();
  return 0;
}
