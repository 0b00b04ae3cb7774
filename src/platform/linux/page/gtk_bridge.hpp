#pragma once
// The page's one way to the native side: the script-message handler "velaro"
// with replies. Commands go to the dispatcher, the few shell operations
// (monitor, position, size, drag, main site) are answered here.

#include <webkit2/webkit2.h>

#include <functional>

#include "bridge/command_dispatcher.hpp"
#include "platform/linux/window/gtk_widget_window.hpp"

namespace velaro {

class GtkBridge {
 public:
  // `open_url` hands an address to the user's browser.
  GtkBridge(WebKitWebView* view, WebKitUserContentManager* content_manager, GtkWindowHost& windows,
            std::function<Status(const char* uri)> open_url);
  ~GtkBridge();

  GtkBridge(const GtkBridge&) = delete;
  GtkBridge& operator=(const GtkBridge&) = delete;

  // Commands are refused until the dispatcher exists (it needs the state).
  void set_dispatcher(CommandDispatcher* dispatcher) { dispatcher_ = dispatcher; }
  // What runs when a move-drag the page started is over.
  void on_drag_ended(std::function<void()> ended) { drag_ended_ = std::move(ended); }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(const nlohmann::json& message, const ReplyFn& reply);
  CommandReply shell_operation(const std::string& op);

  WebKitWebView* view_;
  WebKitUserContentManager* content_manager_;
  GtkWindowHost& windows_;
  std::function<Status(const char* uri)> open_url_;
  CommandDispatcher* dispatcher_ = nullptr;
  std::function<void()> drag_ended_;
};

}  // namespace velaro
