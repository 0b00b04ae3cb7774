#pragma once
// The command table between the page and the native side: picks the handler
// by exact name, decodes its arguments, runs synchronous commands at once and
// asynchronous ones on the worker pool in the order they came, and answers
// exactly once.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>
#include <nlohmann/json.hpp>

#include "support/async_runtime.hpp"
#include "support/event_loop.hpp"

namespace velaro {

struct AppState;
class WindowHost;
class EventSink;

struct CommandReply {
  bool ok = false;
  // ok: the result as compact JSON ("null" for none); otherwise the message text.
  std::string payload;
};

using ReplyFn = std::function<void(CommandReply)>;

struct BridgeContext {
  AppState& state;
  AsyncRuntime& runtime;
  EventLoop& loop;      // asynchronous replies are carried back here
  WindowHost& windows;  // used only on the event-loop thread
  EventSink& events;
};

class CommandDispatcher {
 public:
  explicit CommandDispatcher(BridgeContext context)
      : context_(context), arrivals_(asio::make_strand(context.runtime.workers())) {}

  // Called on the event-loop thread. A synchronous command replies before
  // this returns; an asynchronous one replies later, on the event-loop thread.
  void dispatch(std::string_view command, const nlohmann::json& args, ReplyFn reply);

  // Until release_held_commands(), commands wait here in the order they came
  // (start-up holds them while the legacy key moves into the list), then run
  // in that order. Both on the event-loop thread.
  void hold_commands() { holding_ = true; }
  void release_held_commands();

 private:
  struct HeldCommand {
    std::string command;
    nlohmann::json args;
    ReplyFn reply;
  };

  BridgeContext context_;
  // Asynchronous commands start here, one after another in the order they
  // came, so that they queue for the service (refresh_lock) in that order:
  // handed straight to the workers, the second could overtake the first.
  asio::strand<asio::any_io_executor> arrivals_;
  bool holding_ = false;
  std::vector<HeldCommand> held_;
};

}  // namespace velaro
