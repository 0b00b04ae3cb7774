/*
 * Hands events to the page by evaluating a call of its emit function in the web view. The script
 * is built on the calling thread; it runs at once on the loop thread and is posted to loop_ from
 * any other.
 */
#include "platform/linux/page/gtk_event_sink.hpp"

#include "platform/linux/glib/glib_event_loop.hpp"

namespace velaro {

// Event "a" with payload {"b":1} calls emit("a","{\"b\":1}"). The && in front makes the script do
// nothing while the page has no receiver yet.
std::string event_script(std::string_view event, const OrderedJson& payload) {
  // Name and payload both travel as JSON string literals; the page parses the payload.
  return "window.__velaro&&window.__velaro.emit(" + OrderedJson(std::string(event)).dump() + "," +
         OrderedJson(payload.dump()).dump() + ")";
}

Status GtkEventSink::emit(std::string_view event, const OrderedJson& payload) {
  std::string script = event_script(event, payload);
  WebKitWebView* view = view_;
  auto evaluate = [view, script = std::move(script)] {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  if (GlibEventLoop::on_loop_thread()) {
    evaluate();
  } else {
    loop_.post(std::move(evaluate));
  }
  // Success means handed over: the result of the script is not waited for.
  return done();
}

}  // namespace velaro
