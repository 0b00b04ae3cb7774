#include "bridge/command_dispatcher.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "app/event_sink.hpp"
#include "app/key_profiles.hpp"
#include "app/snapshot_commands.hpp"
#include "app/app_state.hpp"
#include "app/expand_collapse.hpp"
#include "app/preference_commands.hpp"
#include "app/widget_drag.hpp"
#include "app/window_preferences.hpp"
#include "widget/work_area_payload.hpp"

namespace velaro {
namespace {

using json = nlohmann::json;

CommandReply success(const OrderedJson& value) { return {true, value.dump()}; }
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

// Every command the page may send; any other name is refused before its arguments are read.
constexpr std::string_view command_names[] = {
    "get_snapshot",          "refresh_snapshot",         "get_connection_state", "list_api_key_profiles",
    "add_api_key",           "activate_api_key",         "rebind_api_key",       "rename_api_key_profile",
    "remove_api_key",        "connect_api_key",          "disconnect_api_key",   "expand_widget",
    "collapse_widget",       "begin_widget_drag",        "finish_widget_drag",   "get_preferences",
    "set_preferences",       "set_widget_locked",        "set_widget_always_on_top",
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
  if (std::ranges::find(command_names, command) == std::ranges::end(command_names)) {
    return reply(failure("command " + std::string(command) + " not found"));
  }
  // Even a command without arguments is refused a non-object: a garbled
  // message must not, say, deactivate the key.
  if (!args.is_object()) {
    return reply(failure("invalid args for command `" + std::string(command) + "`: not an object"));
  }
  AppState& state = context_.state;
  WindowHost& windows = context_.windows;
  Arguments a(command, args);

  // Runs the task on the workers; its reply is carried back to the event loop.
  const auto run_async = [&]<class T>(Task<Result<T>> task) {
    EventLoop& loop = context_.loop;
    spawn_on<Result<T>>(
        arrivals_, std::move(task), [&loop, reply = std::move(reply)](std::optional<Result<T>> result) mutable {
          CommandReply answer = result ? reply_of(*result) : failure("command ended abnormally");
          loop.post([reply = std::move(reply), answer = std::move(answer)] { reply(answer); });
        });
  };
  const auto bad_args = [&] { reply(failure(a.error())); };

  if (command == "get_snapshot") return run_async(get_snapshot(state));
  if (command == "refresh_snapshot") return run_async(refresh_snapshot(state));
  if (command == "get_connection_state") return run_async(get_connection_state(state));
  if (command == "list_api_key_profiles") return reply(reply_of(list_api_key_profiles(state)));
  if (command == "add_api_key") {
    auto name = a.text("name");
    auto key = a.text("apiKey");
    if (!name || !key) return bad_args();
    return run_async(add_api_key(state, std::move(*name), std::move(*key)));
  }
  if (command == "activate_api_key") {
    auto id = a.text("profileId");
    if (!id) return bad_args();
    return run_async(activate_api_key(state, std::move(*id)));
  }
  if (command == "rebind_api_key") {
    auto id = a.text("profileId");
    auto key = a.text("apiKey");
    if (!id || !key) return bad_args();
    return run_async(rebind_api_key(state, std::move(*id), std::move(*key)));
  }
  if (command == "rename_api_key_profile") {
    auto id = a.text("profileId");
    auto name = a.text("name");
    if (!id || !name) return bad_args();
    return run_async(rename_api_key_profile(state, std::move(*id), std::move(*name)));
  }
  if (command == "remove_api_key") {
    auto id = a.text("profileId");
    if (!id) return bad_args();
    return run_async(remove_api_key(state, std::move(*id)));
  }
  if (command == "connect_api_key") {
    auto key = a.text("apiKey");
    if (!key) return bad_args();
    return run_async(connect_api_key(state, std::move(*key)));
  }
  if (command == "disconnect_api_key") return run_async(disconnect_api_key(state));
  if (command == "expand_widget") {
    auto work_area = a.work_area("workArea");
    if (!work_area) return bad_args();
    return reply(reply_of(expand_widget(windows, *work_area, state)));
  }
  if (command == "collapse_widget") return reply(reply_of(collapse_widget(windows, state)));
  if (command == "begin_widget_drag") return reply(reply_of(begin_widget_drag(windows, state)));
  if (command == "finish_widget_drag") return reply(reply_of(finish_widget_drag(windows, state)));
  if (command == "get_preferences") return reply(reply_of(get_preferences(state)));
  if (command == "set_preferences") {
    auto preferences = a.preferences("preferences");
    if (!preferences) return bad_args();
    // Started at once: changes take the writer lock in the order the page sent them.
    EventLoop& loop = context_.loop;
    return start_preference_change<Status>(
        state, set_preferences(std::move(*preferences), state), [&loop, reply](std::optional<Status> result) {
          CommandReply answer = result ? reply_of(*result) : failure("command ended abnormally");
          loop.post([reply, answer = std::move(answer)] { reply(answer); });
        });
  }
  // The window's own preferences answer on the event loop once the file and
  // the window agree.
  const WindowPreferenceContext window_preferences{state, context_.runtime, context_.loop, windows};
  const auto reply_when_stored = [reply](const Result<WidgetPreferences>& result) { reply(reply_of(result)); };
  if (command == "set_widget_locked") {
    auto locked = a.flag("locked");
    if (!locked) return bad_args();
    return set_widget_locked(*locked, window_preferences, reply_when_stored);
  }
  if (command == "set_widget_always_on_top") {
    auto on_top = a.flag("alwaysOnTop");
    if (!on_top) return bad_args();
    return set_widget_always_on_top(*on_top, window_preferences, context_.events, reply_when_stored);
  }
  reply(failure("command " + std::string(command) + " not found"));
}

}  // namespace velaro
