#include "bridge/command_dispatcher.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "app/app_state.hpp"
#include "app/event_sink.hpp"
#include "app/expand_collapse.hpp"
#include "app/history_commands.hpp"
#include "app/key_profiles.hpp"
#include "app/preference_commands.hpp"
#include "app/snapshot_commands.hpp"
#include "app/widget_drag.hpp"
#include "app/window_preferences.hpp"
#include "widget/work_area_payload.hpp"

namespace velaro {
namespace {

using json = nlohmann::json;

// Never throws: text that is not UTF-8 (read back from a file another program
// or a damaged disk wrote) is answered with U+FFFD in its place, not with an
// exception on a worker thread, which would end the program.
CommandReply success(const OrderedJson& value) {
  return {true, value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)};
}
CommandReply failure(std::string message) { return {false, std::move(message)}; }

template <class T>
CommandReply reply_of(const Result<T>& result) {
  if (!result) return failure(result.error());
  if constexpr (std::is_same_v<T, Done>) {
    return success(nullptr);
  } else {
    return success(json_of(*result));
  }
}

// Arguments are read before any handler runs; a missing or mistyped one fails
// the command with a text naming both.
class Arguments {
 public:
  Arguments(std::string_view command, const json& args) : command_(command), args_(args) {}

  const json* find(const char* key) const {
    if (!args_.is_object()) return nullptr;
    const auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }
  std::optional<std::string> text(const char* key) {
    const json* v = find(key);
    if (!v || !v->is_string()) return refuse(key);
    return v->get<std::string>();
  }
  std::optional<bool> flag(const char* key) {
    const json* v = find(key);
    if (!v || !v->is_boolean()) return refuse(key);
    return v->get<bool>();
  }
  std::optional<WidgetPreferences> preferences(const char* key) {
    const json* v = find(key);
    if (!v) return refuse(key);
    auto read = read_widget_preferences(*v);
    if (!read) return refuse(key, read.error());
    return *read;
  }
  // A missing key and null both mean no work area.
  std::optional<std::optional<WorkAreaPayload>> work_area(const char* key) {
    const json* v = find(key);
    if (!v) return std::optional<WorkAreaPayload>{};
    auto read = read_work_area_payload(*v);
    if (!read) return refuse(key, read.error());
    return *read;
  }

  const std::string& error() const { return error_; }

 private:
  std::nullopt_t refuse(const char* key, const std::string& why = "missing or of the wrong type") {
    if (error_.empty()) {
      error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + why;
    }
    return std::nullopt;
  }

  std::string_view command_;
  const json& args_;
  std::string error_;
};

// One command being answered: its arguments, what it works on, and how it replies.
struct Call {
  BridgeContext& context;
  asio::strand<asio::any_io_executor>& arrivals;
  Arguments args;
  ReplyFn reply;

  AppState& state() { return context.state; }
  WindowHost& windows() { return context.windows; }

  template <class T>
  void answer_now(const Result<T>& result) {
    reply(reply_of(result));
  }
  // Runs the task on the workers, after the asynchronous commands that came
  // before it; its answer is carried back to the event loop.
  template <class T>
  void answer_later(Task<Result<T>> task) {
    spawn_on<Result<T>>(arrivals, std::move(task), answer_on_loop<Result<T>>());
  }
  // Hands an asynchronous command's outcome to the event loop; a task that
  // ended abnormally still gets an answer.
  template <class R>
  std::function<void(std::optional<R>)> answer_on_loop() {
    return [&loop = context.loop, reply = std::move(reply)](std::optional<R> result) mutable {
      CommandReply answer = result ? reply_of(*result) : failure("command ended abnormally");
      loop.post([reply = std::move(reply), answer = std::move(answer)] { reply(answer); });
    };
  }
  void refuse_arguments() { reply(failure(args.error())); }

  // The window's own preferences answer on the event loop once the file and
  // the window agree.
  WindowPreferenceContext window_preferences() {
    return {context.state, context.runtime, context.loop, context.windows};
  }
  PreferencesReply answer_when_stored() {
    return [reply = reply](const Result<WidgetPreferences>& result) { reply(reply_of(result)); };
  }
};

void add_key(Call& call) {
  auto name = call.args.text("name");
  auto key = call.args.text("apiKey");
  if (!name || !key) return call.refuse_arguments();
  call.answer_later(add_api_key(call.state(), std::move(*name), std::move(*key)));
}

void activate_key(Call& call) {
  auto id = call.args.text("profileId");
  if (!id) return call.refuse_arguments();
  call.answer_later(activate_api_key(call.state(), std::move(*id)));
}

void rebind_key(Call& call) {
  auto id = call.args.text("profileId");
  auto key = call.args.text("apiKey");
  if (!id || !key) return call.refuse_arguments();
  call.answer_later(rebind_api_key(call.state(), std::move(*id), std::move(*key)));
}

void rename_profile(Call& call) {
  auto id = call.args.text("profileId");
  auto name = call.args.text("name");
  if (!id || !name) return call.refuse_arguments();
  call.answer_later(rename_api_key_profile(call.state(), std::move(*id), std::move(*name)));
}

void remove_key(Call& call) {
  auto id = call.args.text("profileId");
  if (!id) return call.refuse_arguments();
  call.answer_later(remove_api_key(call.state(), std::move(*id)));
}

void connect_key(Call& call) {
  auto key = call.args.text("apiKey");
  if (!key) return call.refuse_arguments();
  call.answer_later(connect_api_key(call.state(), std::move(*key)));
}

void expand(Call& call) {
  auto work_area = call.args.work_area("workArea");
  if (!work_area) return call.refuse_arguments();
  call.answer_now(expand_widget(call.windows(), *work_area, call.state()));
}

void store_preferences(Call& call) {
  auto preferences = call.args.preferences("preferences");
  if (!preferences) return call.refuse_arguments();
  // Started at once: changes take the writer lock in the order the page sent them.
  start_preference_change<Status>(call.state(), set_preferences(std::move(*preferences), call.state()),
                                  call.answer_on_loop<Status>());
}

void set_locked(Call& call) {
  auto locked = call.args.flag("locked");
  if (!locked) return call.refuse_arguments();
  set_widget_locked(*locked, call.window_preferences(), call.answer_when_stored());
}

void set_on_top(Call& call) {
  auto on_top = call.args.flag("alwaysOnTop");
  if (!on_top) return call.refuse_arguments();
  set_widget_always_on_top(*on_top, call.window_preferences(), call.context.events, call.answer_when_stored());
}

struct Command {
  std::string_view name;
  void (*run)(Call&);
};

// Every command the page may send; any other name is refused before its arguments are read.
constexpr Command commands[] = {
    {"get_snapshot", [](Call& call) { call.answer_later(get_snapshot(call.state())); }},
    {"refresh_snapshot", [](Call& call) { call.answer_later(refresh_snapshot(call.state())); }},
    {"get_connection_state", [](Call& call) { call.answer_later(get_connection_state(call.state())); }},
    {"list_api_key_profiles", [](Call& call) { call.answer_now(list_api_key_profiles(call.state())); }},
    {"add_api_key", add_key},
    {"activate_api_key", activate_key},
    {"rebind_api_key", rebind_key},
    {"rename_api_key_profile", rename_profile},
    {"remove_api_key", remove_key},
    {"connect_api_key", connect_key},
    {"disconnect_api_key", [](Call& call) { call.answer_later(disconnect_api_key(call.state())); }},
    {"expand_widget", expand},
    {"collapse_widget", [](Call& call) { call.answer_now(collapse_widget(call.windows(), call.state())); }},
    {"begin_widget_drag", [](Call& call) { call.answer_now(begin_widget_drag(call.windows(), call.state())); }},
    {"finish_widget_drag", [](Call& call) { call.answer_now(finish_widget_drag(call.windows(), call.state())); }},
    {"get_preferences", [](Call& call) { call.answer_now(get_preferences(call.state())); }},
    {"set_preferences", store_preferences},
    {"set_widget_locked", set_locked},
    {"set_widget_always_on_top", set_on_top},
    // The spending history reads its file on its own writer, never on the loop.
    {"get_balance_history", [](Call& call) { call.answer_later(get_balance_history(call.state())); }},
    {"get_profile_balances", [](Call& call) { call.answer_later(get_profile_balances(call.state())); }},
};

}  // namespace

void CommandDispatcher::release_held_commands() {
  holding_ = false;
  for (HeldCommand& held : std::exchange(held_, {})) dispatch(held.command, held.args, std::move(held.reply));
}

void CommandDispatcher::dispatch(std::string_view command, const json& args, ReplyFn reply) {
  if (holding_) {
    held_.push_back({std::string(command), args, std::move(reply)});
    return;
  }
  const auto found = std::ranges::find(commands, command, &Command::name);
  if (found == std::ranges::end(commands)) {
    return reply(failure("command " + std::string(command) + " not found"));
  }
  // Even a command without arguments is refused a non-object: a garbled
  // message must not, say, deactivate the key.
  if (!args.is_object()) {
    return reply(failure("invalid args for command `" + std::string(command) + "`: not an object"));
  }
  Call call{context_, arrivals_, Arguments(command, args), std::move(reply)};
  found->run(call);
}

}  // namespace velaro
