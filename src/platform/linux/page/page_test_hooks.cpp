/*
 * Runs outside scripts in the page, steered by environment variables. At install a start script is
 * read once and handed to the content manager, so it acts only on pages loaded afterwards. If both
 * the script and report paths are set, a SIGUSR2 source on the main loop rereads the script file
 * and starts it in the view without blocking. The completion callback then writes the outcome,
 * with one heap-allocated hook carrying the view and paths through each step.
 */
#include "platform/linux/page/page_test_hooks.hpp"

#include <glib-unix.h>
#include <sys/prctl.h>

#include <csignal>
#include <string>

#include "platform/linux/glib/glib_handles.hpp"
#include "support/failure_log.hpp"

namespace velaro {
namespace {

struct PageScriptHook {
  WebKitWebView* view;
  std::string script_file;
  std::string report_file;
};

// `outcome` must already be a valid JSON member, since it is pasted in unescaped: "result":5
// becomes {"dumpable":1,"result":5} when the process is dumpable.
void write_report(const PageScriptHook& hook, const std::string& outcome) {
  const std::string report =
      "{\"dumpable\":" + std::to_string(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)) + "," + outcome + "}\n";
  // Written aside and renamed: a reader never sees half a report.
  if (!g_file_set_contents(hook.report_file.c_str(), report.c_str(), static_cast<gssize>(report.size()), nullptr)) {
    log_failure("page test report not written", hook.report_file);
  }
}

// JavaScriptCore does the quoting, so quotes or newlines in an error message cannot break the
// report.
std::string json_text(const char* text) {
  const glib::Object<JSCContext> context(jsc_context_new());
  const glib::Object<JSCValue> value(jsc_value_new_string(context.get(), text));
  const glib::String json(jsc_value_to_json(value.get(), 0));
  return json ? json.get() : "\"\"";
}

void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
  const auto* hook = static_cast<const PageScriptHook*>(data);
  glib::Error error;
  const glib::Object<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  if (!value) {
    write_report(*hook, "\"error\":" + json_text(error.message("no result").c_str()));
    return;
  }
  // Undefined has no JSON form, so a script that returns nothing is reported as null.
  const glib::String json(jsc_value_is_undefined(value.get()) ? nullptr : jsc_value_to_json(value.get(), 0));
  write_report(*hook, std::string("\"result\":") + (json ? json.get() : "null"));
}

// Called from the main loop, not inside the signal handler, so reading files and calling WebKit
// are allowed here.
gboolean on_run_request(gpointer data) {
  auto* hook = static_cast<PageScriptHook*>(data);
  gchar* read = nullptr;
  if (!g_file_get_contents(hook->script_file.c_str(), &read, nullptr, nullptr)) {
    write_report(*hook, "\"error\":\"the page script file cannot be read\"");
    // Keeps the source after a failed read too, so a later signal can try again.
    return G_SOURCE_CONTINUE;
  }
  const glib::String body(read);
  // The main world: where the page's own script runs and reaches the bridge.
  webkit_web_view_call_async_javascript_function(hook->view, body.get(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_script_done, hook);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void install_page_test_hooks(WebKitWebView* view, WebKitUserContentManager* content_manager) {
  if (const char* start_file = g_getenv("VELARO_TEST_PAGE_START_SCRIPT")) {
    gchar* read = nullptr;
    if (g_file_get_contents(start_file, &read, nullptr, nullptr)) {
      const glib::String source(read);
      WebKitUserScript* script = webkit_user_script_new(source.get(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content_manager, script);
      webkit_user_script_unref(script);
    }
  }
  const char* script_file = g_getenv("VELARO_TEST_PAGE_SCRIPT");
  const char* report_file = g_getenv("VELARO_TEST_PAGE_REPORT");
  // Without both paths no handler is installed, and SIGUSR2 keeps its previous action.
  if (!script_file || !report_file) return;
  // Lives as long as the process; the view is kept alive with it.
  auto* hook = new PageScriptHook{WEBKIT_WEB_VIEW(g_object_ref(view)), script_file, report_file};
  // Not SIGUSR1: JavaScriptCore suspends its threads for garbage collection
  // with it, and a handler of our own would leave the collector waiting.
  g_unix_signal_add(SIGUSR2, on_run_request, hook);
}

}  // namespace velaro
