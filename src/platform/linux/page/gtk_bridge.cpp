/*
 * Answers the script messages of the page. on_message wraps the reply handle in a shared
 * PendingReply, checks the page's address and the JSON, and passes the object to handle, which
 * sends a "command" to the dispatcher and a "shell" message to shell_operation. Shell operations
 * are answered before handle returns, while a command may keep its reply function and answer
 * later. A refusal reaches the page as an error message, a success as a value parsed from JSON.
 */
#include "platform/linux/page/gtk_bridge.hpp"

#include <memory>
#include <string>

#include "build_settings.hpp"
#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/page/gtk_page_view.hpp"

namespace velaro {
namespace {

using json = nlohmann::json;

// The signal detail in the constructor, "script-message-with-reply-received::velaro", spells out
// the same name; change both together, or no message arrives.
constexpr const char* handler_name = "velaro";

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const noexcept { webkit_script_message_reply_unref(reply); }
};

// One pending answer: the reply handle and the page's script context stay
// alive until it is given, which may be later on the event loop.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(glib::ref(context)) {}

  // The first answer counts and later ones are dropped, as a script message takes a single reply.
  // The payload is error text when ok is false and JSON text when it is true.
  void answer(const CommandReply& reply) {
    if (answered_) return;
    answered_ = true;
    if (!reply.ok) {
      webkit_script_message_reply_return_error_message(reply_.get(), reply.payload.c_str());
      return;
    }
    const glib::Object<JSCValue> value(jsc_value_new_from_json(context_.get(), reply.payload.c_str()));
    // Still answered when the payload gives no value, so that the page's promise does not stay
    // open.
    if (!value) {
      webkit_script_message_reply_return_error_message(reply_.get(), "unreadable result");
      return;
    }
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply_;
  glib::Object<JSCContext> context_;
  bool answered_ = false;
};

// A null value is dumped as the text "null", so an operation without a result still succeeds, with
// null on the page's side.
CommandReply ok(const json& value) { return {true, value.dump()}; }
CommandReply refused(std::string message) { return {false, std::move(message)}; }

// An area at 10, 20 that is 300 wide and 200 high becomes position {x 10, y 20} and size {width
// 300, height 200}.
json json_of_area(const ScreenArea& area) {
  return {{"position", {{"x", area.position.x}, {"y", area.position.y}}},
          {"size", {{"width", area.size.width}, {"height", area.size.height}}}};
}

}  // namespace

GtkBridge::GtkBridge(WebKitWebView* view, WebKitUserContentManager* content_manager, GtkWindowHost& windows,
                     std::function<Status(const char* uri)> open_url)
    : view_(view), content_manager_(content_manager), windows_(windows), open_url_(std::move(open_url)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, handler_name, nullptr);
  g_signal_connect(content_manager_, "script-message-with-reply-received::velaro", G_CALLBACK(on_message), this);
}

GtkBridge::~GtkBridge() {
  // The handler was given this object as a bare pointer and must not outlive it. The content
  // manager is not owned here and has to be alive still.
  g_signal_handlers_disconnect_by_data(content_manager_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_manager_, handler_name);
}

gboolean GtkBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) {
  auto* bridge = static_cast<GtkBridge*>(self);
  // Shared, so that each copy of the reply function reaches the same handle and the same answered_
  // flag. The handle is released when the last copy is gone, which may be after this method has
  // returned.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  const ReplyFn answer = [pending](const CommandReply& result) { pending->answer(result); };

  // Only the program's own page may use the bridge; the view refuses to
  // navigate anywhere else, this is the second door.
  const char* uri = webkit_web_view_get_uri(bridge->view_);
  if (!uri || !is_own_page_address(uri)) {
    answer(refused("the bridge serves only the program's own page"));
    return TRUE;
  }
  // A message that is not an object leaves the text null and the parsed value null. The parser is
  // told not to throw, so unreadable text gives a discarded value; both fail the is_object check.
  const glib::String text(jsc_value_is_object(message) ? jsc_value_to_json(message, 0) : nullptr);
  const json parsed = text ? json::parse(text.get(), nullptr, false) : json();
  if (!parsed.is_object()) {
    answer(refused("message is not an object"));
    return TRUE;
  }
  bridge->handle(parsed, answer);
  return TRUE;
}

void GtkBridge::handle(const json& message, const ReplyFn& reply) {
  const auto kind = message.find("kind");
  if (kind != message.end() && *kind == "command") {
    const auto command = message.find("command");
    if (command == message.end() || !command->is_string()) {
      reply(refused("command name missing"));
      return;
    }
    if (!dispatcher_) {
      reply(refused("the native side is not ready"));
      return;
    }
    // With a named object for missing arguments, both sides of the choice below are const
    // references and nothing is copied.
    static const json no_arguments = json::object();
    const auto args = message.find("args");
    dispatcher_->dispatch(command->get<std::string>(), args == message.end() ? no_arguments : *args, reply);
    return;
  }
  if (kind != message.end() && *kind == "shell") {
    const auto op = message.find("op");
    reply(op != message.end() && op->is_string() ? shell_operation(op->get<std::string>())
                                                 : refused("shell operation missing"));
    return;
  }
  reply(refused("unknown message kind"));
}

CommandReply GtkBridge::shell_operation(const std::string& op) {
  // Needs no window, so it comes before the lookup; the operations after it are refused when the
  // widget window is missing.
  if (op == "open_main_site") {
    const Status opened = open_url_(build::service_base_address);
    return opened ? ok(nullptr) : refused(opened.error());
  }
  auto* window = static_cast<GtkWidgetWindow*>(windows_.find_window(widget_window_label));
  if (!window) return refused("widget window missing");
  if (op == "current_monitor") {
    const auto monitor = window->current_monitor();
    if (!monitor) return refused(monitor.error());
    // Two levels: a failed reading is refused above, while a reading that found no monitor is a
    // success with null.
    if (!*monitor) return ok(nullptr);
    const Monitor& m = **monitor;
    json value = json_of_area(m.bounds);
    value["workArea"] = json_of_area(m.work_area);
    value["scaleFactor"] = m.scale_factor;
    return ok(value);
  }
  if (op == "outer_position") {
    const auto position = window->outer_position();
    if (!position) return refused(position.error());
    return ok({{"x", position->x}, {"y", position->y}});
  }
  if (op == "outer_size") {
    const auto size = window->outer_size();
    if (!size) return refused(size.error());
    return ok({{"width", size->width}, {"height", size->height}});
  }
  if (op == "start_drag") {
    // The reply says only that the drag began. Its end comes later through drag_ended_, looked up
    // at that moment, so a callback set or replaced during the drag is the one that runs.
    const Status started = window->begin_move_drag([this] {
      if (drag_ended_) drag_ended_();
    });
    return started ? ok(nullptr) : refused(started.error());
  }
  return refused("shell operation " + op + " not found");
}

}  // namespace velaro
