#pragma once
// The web view that shows the program's own page, and nothing else: the page
// is served from the files compiled into the program under its own URI
// scheme, every other navigation and every new window is refused.

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/glib/glib_timer.hpp"
#include "shell/page_recovery.hpp"

namespace velaro {

// The page's address; its origin is the only one that reaches the bridge.
inline constexpr std::string_view page_scheme = "velaro";
inline constexpr std::string_view page_origin = "velaro://app/";
inline constexpr std::string_view page_address = "velaro://app/index.html";
inline constexpr std::string_view page_content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self'; img-src 'self' data:";

// True for addresses inside the program's own page.
bool is_own_page_address(std::string_view uri);

// Starts the trial that tells whether WebKit's sandbox can start here (tens
// of milliseconds), so that it runs while the program starts up; the first
// page view waits for its answer. Called again, it does nothing.
void begin_web_sandbox_trial();

class GtkPageView {
 public:
  GtkPageView();
  ~GtkPageView();

  GtkPageView(const GtkPageView&) = delete;
  GtkPageView& operator=(const GtkPageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  WebKitWebView* view() const { return view_.get(); }
  WebKitUserContentManager* content_manager() const { return content_manager_.get(); }

  // Runs once, when the page has drawn its first frame.
  void on_first_paint(std::function<void()> listener) { first_paint_ = std::move(listener); }
  // Every button press that reaches the page, for native move-drags.
  void on_button_press(std::function<void(const GdkEventButton*)> listener) { press_ = std::move(listener); }
  // A secondary click (or the menu key) on the page, in place of the web view's own menu.
  void on_context_menu(std::function<void(const GdkEvent*)> listener) { context_menu_ = std::move(listener); }

  // The page's process ended (crashed or was killed); the page is loaded
  // again right after this runs, or after a wait when it keeps ending.
  void on_process_ended(std::function<void()> listener) { process_ended_ = std::move(listener); }

  void load();

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_frame_drawn(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_web_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult*,
                                      gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self);
  void painted();

  void load_page();

  glib::Object<WebKitWebContext> context_;
  glib::Object<WebKitUserContentManager> content_manager_;
  glib::Object<WebKitWebView> view_;
  std::function<void()> first_paint_;
  std::function<void(const GdkEventButton*)> press_;
  std::function<void(const GdkEvent*)> context_menu_;
  std::function<void()> process_ended_;
  bool painted_ = false;
  glib::Timer overdue_timer_;
  PageRecovery recovery_;
  glib::Timer reload_timer_;
};

}  // namespace velaro
