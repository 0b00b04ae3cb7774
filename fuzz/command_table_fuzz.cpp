// The command table as the page reaches it: a command name and its arguments
// JSON, up to four commands in a row on one fresh application state. Input
// layout: name NUL args NUL name NUL args ... (JSON text holds no raw NUL
// byte, so the split is unambiguous; a missing or empty args part is {}).
//
// The state is real apart from its edges: the credential store is in memory,
// the HTTPS client answers at once (a fixed good reading unless told
// otherwise), the window is a fake on one 1920x1080 monitor and the event
// loop is a queue run here. Names that start with "@" are no commands but turn
// faults of those edges on or off for the commands after them (see
// apply_directive), so that the undo paths run too.
// Rules: every command is answered exactly once; a success carries JSON and a
// failure a message; a refused command leaves both settings files' bytes as
// they were; the work-area reader reads back what it read.

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/history_commands.hpp"
#include "bridge/command_dispatcher.hpp"
#include "fuzz_check.hpp"
#include "profiles/credential_store.hpp"
#include "profiles/settings_files.hpp"
#include "scratch_folder.hpp"
#include "service/http_client.hpp"
#include "support/strict_json.hpp"
#include "testing/fake_credentials.hpp"
#include "testing/fake_window.hpp"
#include "testing/queue_event_loop.hpp"
#include "widget/work_area_payload.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velaro;
using json = nlohmann::json;
using velaro::fuzz::require;

// Answers every request at once, without any network: the same good reading,
// or when told so a refusal of the key, an unreadable body or no answer.
class ServiceStandIn final : public HttpClient {
 public:
  enum class Answer { good, invalid_key, unreadable, none };
  std::atomic<Answer> answer{Answer::good};

  const std::string& base_address() const override { return address_; }
  Task<std::optional<HttpResponse>> get(std::string, std::vector<HttpHeader>) const override {
    switch (answer.load()) {
      case Answer::good:
        co_return HttpResponse{200,
                               R"({"mode":"quota_limited","balance":42.5,"unit":"USD",)"
                               R"("usage":{"today":{"actual_cost":1.25,"requests":3}},)"
                               R"("daily_usage":[{"date":"2025-03-01","actual_cost":0.5}]})",
                               std::nullopt};
      case Answer::invalid_key: co_return HttpResponse{401, R"({"code":"INVALID_API_KEY"})", std::nullopt};
      case Answer::unreadable: co_return HttpResponse{200, "<html>", std::nullopt};
      case Answer::none: co_return std::nullopt;
    }
    co_return std::nullopt;
  }

 private:
  std::string address_ = "https://velaro.invalid";
};

// The profiles every input starts with; seeds name these ids.
const ApiKeySettings start_settings{
    "2f1c7a4e-8b3d-4c5e-9f60-1a2b3c4d5e6f",
    {{"2f1c7a4e-8b3d-4c5e-9f60-1a2b3c4d5e6f", "Work", "2025-01-01T00:00:00+00:00", std::nullopt},
     {"7d9e0f1a-2b3c-4d5e-8f90-a1b2c3d4e5f6", "Home", "2025-02-01T00:00:00+00:00", "2025-02-02T00:00:00+00:00"}}};
const WidgetPreferences start_preferences{false, true, false, "en"};

// The two settings files of every input, and what they must hold at its
// start. Names and texts are worked out once: each input resets the files,
// and each command reads them, so that work would repeat millions of times.
struct Files {
  fs::path preferences = fuzz::scratch_folder() / "preferences.json";
  fs::path key_settings = fuzz::scratch_folder() / "api-key-profiles.json";
  std::array<fs::path, 4> companions = {temporary_path(preferences), backup_path(preferences),
                                        temporary_path(key_settings), backup_path(key_settings)};
  std::string start_preferences_text = pretty_json(start_preferences);
  std::string start_settings_text = pretty_json(start_settings);

  struct Bytes {
    std::string preferences;
    std::string key_settings;
    bool operator==(const Bytes&) const = default;
  };
  Bytes bytes() const { return {fuzz::read_bytes(preferences), fuzz::read_bytes(key_settings)}; }
  Bytes start_bytes() const { return {start_preferences_text, start_settings_text}; }

  // Every input starts from the same files, with no companions left over.
  void reset() const {
    for (const fs::path& file : companions) ::unlink(file.c_str());
    fuzz::write_bytes(preferences, start_preferences_text);
    fuzz::write_bytes(key_settings, start_settings_text);
  }
};

AsyncRuntime& runtime() {
  // One worker and one blocking thread, enough for every command. Made once
  // per process rather than per input: no task of an input outlives its
  // commands (see ReplyHolders), so the next input finds both pools idle.
  static AsyncRuntime shared(1, 1);
  return shared;
}

// The spending history every state keeps, one file for the whole process:
// readings, removals and the history commands reach a real SQLite file.
const std::shared_ptr<HistoryStore>& history() {
  static const auto store = std::make_shared<HistoryStore>(fuzz::scratch_folder() / "history.sqlite3",
                                                           runtime().blocking(), [](std::string_view) {});
  return store;
}

// Lives as long as any copy of one command's reply function. The dispatcher
// hands that function to the command's task, and the task lets it go only
// after its last step; so once the last copy is gone nothing can answer the
// command again, and what is left on the pools only frees the task's frames
// and touches no state. That is the signal the harness waits for before it
// checks the rules, moves on to the next command or lets the state go: exact,
// where a fixed number of round trips through both pools only guessed how
// many hops a task makes.
class ReplyHolders {
 public:
  ReplyHolders(bool& all_gone, testing::QueueEventLoop& loop) : all_gone_(all_gone), loop_(loop) {}
  ReplyHolders(const ReplyHolders&) = delete;
  ReplyHolders& operator=(const ReplyHolders&) = delete;

  // The last copy may go on a worker while the harness waits on its loop, so
  // the news travels as a job on that loop: it wakes the harness, and posting
  // is the last thing this thread does with anything of the harness's.
  ~ReplyHolders() {
    loop_.post([&all_gone = all_gone_] { all_gone = true; });
  }

 private:
  bool& all_gone_;
  testing::QueueEventLoop& loop_;
};

void check_work_area_reader(const json& value) {
  const auto read = read_work_area_payload(value);
  if (!read) {
    require(!read.error().empty(), "a refused work area says why");
    return;
  }
  if (!*read) {
    require(value.is_null(), "only null reads as no work area");
    return;
  }
  const WorkAreaPayload& area = **read;
  const json objects = {{"position", {{"x", area.position.x}, {"y", area.position.y}}},
                        {"size", {{"width", area.size.width}, {"height", area.size.height}}}};
  const json arrays =
      json::array({json::array({area.position.x, area.position.y}), json::array({area.size.width, area.size.height})});
  for (const json& again : {objects, arrays}) {
    const auto reread = read_work_area_payload(again);
    require(reread && *reread == *read, "a work area reads back the same", again.dump());
  }
}

struct Command {
  std::string_view name;
  json args;
};

struct Edges {
  ServiceStandIn& service;
  testing::FakeCredentials& credentials;
  testing::FakeWindowHost& windows;
  testing::RecordingEventSink& events;
};

bool flag(const json& args, const char* key) {
  const auto it = args.is_object() ? args.find(key) : args.end();
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

std::string text(const json& args, const char* key) {
  const auto it = args.is_object() ? args.find(key) : args.end();
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "@service" {"answer": "good" | "invalid_key" | "unreadable" | "none"}
// "@credentials" {"entry", "read", "write", "remove": true when that call fails}
// "@window" {"missing": bool, "refuse": ["outerPosition", "setSize", ...]}
// "@events" {"refuse": bool}
void apply_directive(std::string_view name, const json& args, Edges edges) {
  if (name == "@service") {
    const std::string answer = text(args, "answer");
    edges.service.answer = answer == "invalid_key"  ? ServiceStandIn::Answer::invalid_key
                           : answer == "unreadable" ? ServiceStandIn::Answer::unreadable
                           : answer == "none"       ? ServiceStandIn::Answer::none
                                                    : ServiceStandIn::Answer::good;
  } else if (name == "@credentials") {
    edges.credentials.entry_fails = flag(args, "entry");
    edges.credentials.read_fails = flag(args, "read");
    edges.credentials.write_fails = flag(args, "write");
    edges.credentials.remove_fails = flag(args, "remove");
  } else if (name == "@window") {
    using testing::WindowCall;
    static const std::pair<const char*, WindowCall> calls[] = {{"outerPosition", WindowCall::OuterPosition},
                                                               {"outerSize", WindowCall::OuterSize},
                                                               {"currentMonitor", WindowCall::CurrentMonitor},
                                                               {"setPosition", WindowCall::SetPosition},
                                                               {"setSize", WindowCall::SetSize},
                                                               {"ignorePointer", WindowCall::IgnorePointer},
                                                               {"alwaysOnTop", WindowCall::AlwaysOnTop}};
    edges.windows.has_window = !flag(args, "missing");
    edges.windows.window.refused.clear();
    const auto refuse = args.is_object() ? args.find("refuse") : args.end();
    if (refuse == args.end() || !refuse->is_array()) return;
    for (const json& call : *refuse) {
      for (const auto& [label, which] : calls) {
        if (call == label) edges.windows.window.refused.insert(which);
      }
    }
  } else if (name == "@events") {
    edges.events.refuse = flag(args, "refuse");
  }
}

std::vector<Command> commands_of(std::string_view input) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; parts.size() < 8;) {
    const std::size_t end = input.find('\0', start);
    parts.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<Command> commands;
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    const std::string_view args_text = i + 1 < parts.size() ? parts[i + 1] : std::string_view{};
    // Read as the desktop bridge reads the page's message: the library's own
    // reader, without exceptions.
    json args = args_text.empty() ? json::object() : json::parse(args_text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) continue;
    commands.push_back({parts[i], std::move(args)});
  }
  return commands;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto commands = commands_of(input);
  if (commands.empty()) return -1;

  static const Files files;
  files.reset();
  auto credentials = std::make_shared<testing::FakeCredentials>();
  for (const auto& profile : start_settings.profiles) {
    require(store_profile_api_key(*credentials, profile.id, "sk-start-" + profile.name).ok(), "seeding a key");
  }
  {
    auto service = std::make_shared<ServiceStandIn>();
    AppState state(start_preferences, files.preferences, start_settings, files.key_settings, service, credentials,
                   runtime().blocking());
    keep_history(state, history());
    testing::QueueEventLoop loop;
    testing::FakeWindowHost windows;
    windows.window.monitors = {testing::monitor_at(0, 0, 1920, 1080)};
    testing::RecordingEventSink events;
    CommandDispatcher dispatcher(BridgeContext{state, runtime(), loop, windows, events});

    // What the files hold between commands: known at the start, read again
    // only after a command that succeeded (a refused one must have left it).
    Files::Bytes held = files.start_bytes();
    for (const Command& command : commands) {
      if (command.name.starts_with("@")) {
        apply_directive(command.name, command.args, Edges{*service, *credentials, windows, events});
        continue;
      }
      check_work_area_reader(command.args);
      if (command.args.is_object() && command.args.contains("workArea")) {
        check_work_area_reader(command.args["workArea"]);
      }

      std::vector<CommandReply> replies;
      bool reply_let_go = false;
      dispatcher.dispatch(command.name, command.args,
                          [&replies, holders = std::make_shared<ReplyHolders>(reply_let_go, loop)](CommandReply reply) {
                            replies.push_back(std::move(reply));
                          });
      require(loop.run_until([&] { return reply_let_go; }, std::chrono::seconds(10)),
              "every command ends and lets go of its reply", command.name);
      require(replies.size() == 1, "a command is answered exactly once", command.name);

      const CommandReply& reply = replies.front();
      if (reply.ok) {
        require(decode_strict_json(reply.payload).has_value(), "a success carries JSON", reply.payload);
        held = files.bytes();
      } else {
        require(!reply.payload.empty(), "a failure carries a message", command.name);
        require(files.bytes() == held, "a refused command leaves the settings files as they were",
                std::string(command.name) + ": " + reply.payload);
      }
    }
  }
  return 0;
}
