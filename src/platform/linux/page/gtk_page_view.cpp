/*
 * Sets up the web view for the program's own page, feeds it and brings it back when its process
 * ends. The constructor prepares context, settings and signals; load starts the overdue timer and
 * the page, and serve answers the page's requests from the embedded files. The end of a load leads
 * through on_load_changed and on_frame_drawn to painted, which tells first_paint_ once, whether
 * the frame or the timer came first. After the web process ends, on_web_process_terminated loads
 * the page again, at once or after a wait.
 */
#include "platform/linux/page/gtk_page_view.hpp"

#include <libsoup/soup.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/page/page_files.hpp"
#include "platform/linux/page/web_sandbox_trial.hpp"
#include "support/diagnostics.hpp"
#ifdef VELARO_TEST_HOOKS
#include "platform/linux/page/page_test_hooks.hpp"
#endif

namespace velaro {
namespace {

// When the page never reports a frame (a broken page, a stuck web process),
// the window is shown anyway rather than never.
constexpr std::chrono::milliseconds paint_overdue{4000};

// Goes by the end of the path, in lower case only; anything not listed is sent as plain bytes. The
// order does not matter: "/a.json" does not pass as ".js", since its last three characters are
// "son".
const char* content_type_of(std::string_view path) {
  const auto ends_with = [path](std::string_view suffix) {
    return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
  };
  if (ends_with(".html")) return "text/html; charset=utf-8";
  if (ends_with(".js")) return "text/javascript; charset=utf-8";
  if (ends_with(".css")) return "text/css; charset=utf-8";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

// The trial started by begin_web_sandbox_trial.
std::unique_ptr<WebSandboxTrial>& sandbox_trial() {
  // Made at the first use and handed out by reference, so that begin_web_sandbox_trial can fill
  // it.
  static std::unique_ptr<WebSandboxTrial> trial;
  return trial;
}

// The web process runs the page where the key is typed; in bubblewrap's
// sandbox it sees only what a page needs.
bool web_process_sandbox_can_start() {
  // Starts the trial if nothing has yet, so the pointer is set when the next line reads it.
  begin_web_sandbox_trial();
  return sandbox_trial()->passed();
}

}  // namespace

// One trial for the whole process: a later call finds the pointer set and keeps the result there
// is.
void begin_web_sandbox_trial() {
  if (!sandbox_trial()) sandbox_trial() = std::make_unique<WebSandboxTrial>();
}

// Compares the start of the address; one shorter than page_origin gives a shorter piece and does
// not match. The bridge, serve and on_decide_policy share this test, so a change here moves all
// three.
bool is_own_page_address(std::string_view uri) { return uri.substr(0, page_origin.size()) == page_origin; }

GtkPageView::GtkPageView() {
  // Ephemeral: the page keeps nothing, so nothing is written to disk.
  context_.reset(webkit_web_context_new_ephemeral());
  WebKitWebContext* context = context_.get();
  // Has to be settled before the context starts its first web process, so it comes ahead of making
  // the view. When the trial did not pass, the setting stays as WebKit has it.
  if (web_process_sandbox_can_start()) webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, std::string(page_scheme).c_str(), serve, this, nullptr);
  // WebKit then treats the page's own scheme as a secure one, as it does https.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        std::string(page_scheme).c_str());
  content_manager_.reset(webkit_user_content_manager_new());

  const glib::Object<WebKitSettings> settings(webkit_settings_new());
  // Software rendering costs far less CPU and memory for a small idle page.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);

  // The view starts floating; the page view holds its own reference.
  view_.reset(WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                     content_manager_.get(), "settings", settings.get(), nullptr))));
  WebKitWebView* view = view_.get();
  const GdkRGBA transparent{0, 0, 0, 0};
  // Wherever the page paints nothing, the window behind shows through instead of a white sheet.
  webkit_web_view_set_background_color(view, &transparent);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_web_context_menu), this);
#ifdef VELARO_TEST_HOOKS
  install_page_test_hooks(view, content_manager_.get());
#endif
}

// The view can live on through a reference held elsewhere, such as its container's, while its
// handlers carry this object as a bare pointer.
GtkPageView::~GtkPageView() { g_signal_handlers_disconnect_by_data(view_.get(), this); }

void GtkPageView::load() {
  // Started before the load, so that a load that never finishes still ends in painted, after 4000
  // ms.
  overdue_timer_.start(paint_overdue, [this] { painted(); });
  load_page();
}

// Apart from load because a reload after a crash must not start the overdue timer anew.
void GtkPageView::load_page() { webkit_web_view_load_uri(view_.get(), std::string(page_address).c_str()); }

void GtkPageView::serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const embedded::EmbeddedFile* file = nullptr;
  if (is_own_page_address(uri)) {
    // The lookup goes by what follows the origin, cut at the first ? or #: a rest of "a.js?v=2" is
    // looked up as "a.js". With neither character, find_first_of gives npos and the whole rest
    // stays.
    std::string_view path = uri.substr(page_origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    file = embedded::find_embedded_file(embedded::face_page_files(), path);
  }
  if (!file) {
    glib::Error error;
    // uri is a view of WebKit's whole C string, never cut, so data() ends in a null as %s needs.
    g_set_error(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the page: %s", uri.data());
    // The call wants a non-const pointer but does not take the error over; it is still freed by
    // its owner here.
    webkit_uri_scheme_request_finish_error(request, const_cast<GError*>(error.get()));
    return;
  }
  // The stream reads the embedded bytes in place, without a copy and with no function to free
  // them. They must stay valid as long as WebKit reads, which can go on after this method returns.
  const glib::Object<GInputStream> stream(
      g_memory_input_stream_new_from_data(file->data, static_cast<gssize>(file->size), nullptr));
  const glib::Object<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(file->size)));
  const char* content_type = content_type_of(file->path);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(page_content_security_policy).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes the headers over, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean GtkPageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // An address outside the page's own is dropped without a word, and the page that is showing
      // stays.
      if (uri && is_own_page_address(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // A new window is refused whatever its address, even one of the page's own.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    // FALSE leaves the other decisions, such as those about a response, to WebKit's default.
    default: return FALSE;
  }
}

void GtkPageView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // WebKit reports the finish after a failed load too, so that case also gets to painted. A reload
  // comes through here again and ends at the painted_ flag.
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Two animation frames after the load: the first frame has been drawn.
  webkit_web_view_call_async_javascript_function(
      view, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;", -1, nullptr,
      nullptr, nullptr, nullptr, on_frame_drawn, self);
}

void GtkPageView::on_frame_drawn(GObject* view, GAsyncResult* result, gpointer self) {
  // Whatever the script gave, or however it failed, the page has had its chance to draw.
  glib::Error error;
  const glib::Object<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  static_cast<GtkPageView*>(self)->painted();
}

void GtkPageView::painted() {
  if (painted_) return;
  // Set before the callback runs, so that a second arrival, even from within the callback, returns
  // at the top.
  painted_ = true;
  overdue_timer_.cancel();
  if (first_paint_) first_paint_();
}

gboolean GtkPageView::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* page = static_cast<GtkPageView*>(self);
  // GDK reports a double click with an extra event of another type; only the plain presses are
  // passed on, so each press is told once. FALSE lets the web view handle the press as well.
  if (page->press_ && event->type == GDK_BUTTON_PRESS) page->press_(event);
  return FALSE;
}

gboolean GtkPageView::on_web_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult*,
                                          gpointer self) {
  auto* page = static_cast<GtkPageView*>(self);
  if (page->context_menu_) page->context_menu_(event);
  // Never the web view's own menu: it would offer reloading and navigating.
  return TRUE;
}

void GtkPageView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* page = static_cast<GtkPageView*>(self);
  // The window first: whatever the page had asked of it (the card's size, a
  // drag) has no page behind it any more.
  if (page->process_ended_) page->process_ended_();
  // That load will bring the page back, so this end is neither counted by recovery_ nor allowed to
  // put the load off further.
  if (page->reload_timer_.running()) return;  // a load is already due
  const auto decision = page->recovery_.after_end(PageRecovery::Clock::now());
  // A wait of zero means load now. Any other wait goes to reload_timer_, and tell decides whether
  // it is also written to the diagnostics.
  if (decision.wait == std::chrono::milliseconds::zero()) {
    // The page is the whole face of the program: bring it back.
    page->load_page();
    return;
  }
  if (decision.tell) {
    // Cut to whole seconds for the message: a wait of 1500 ms would read as 1 s, while the timer
    // keeps the exact value.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(decision.wait).count();
    write_diagnostic("page process ended " + std::to_string(PageRecovery::crashes_before_waiting) +
                     " times within a minute (" +
                     (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash") +
                     "); loading it again in " + std::to_string(seconds) + " s");
  }
  page->reload_timer_.start(decision.wait, [page] { page->load_page(); });
}

}  // namespace velaro
