/*
 * Sends commands by name with JSON arguments through `CommandDispatcher`, as the page does, and
 * checks the replies and their effects. A command passes through name lookup, the check that its
 * arguments are an object, the decoding of each argument and then its handler; a failure at one
 * step ends it there. Replies come back on the event loop, which the fixture's `send` runs until
 * the answer is in. The later tests cover history answers, commands that respond while a refresh
 * is waiting, and the order in which queued commands take effect.
 */
#include "bridge/command_dispatcher.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/history_commands.hpp"
#include "history/history_database.hpp"
#include "testing/fake_window.hpp"
#include "testing/queue_event_loop.hpp"
#include "testing/state_fixture.hpp"

namespace velaro {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Builds on a fixture with the key state, a runtime and a loopback service that counts its
// requests, and adds the event loop, window and event sink.
class Dispatcher : public testing::StateFixture {
 protected:
  testing::QueueEventLoop loop;
  testing::FakeWindowHost windows;
  testing::RecordingEventSink events;
  // Declared after the loop, windows and events because its context is built from them.
  CommandDispatcher dispatcher{BridgeContext{*state, runtime, loop, windows, events}};

  // The expand and collapse commands need a monitor to place the window on.
  Dispatcher() { windows.window.monitors = {testing::monitor_at(0, 0, 1920, 1080)}; }

  struct Answer {
    std::optional<CommandReply> reply;
    std::thread::id thread;
  };

  // Sends a command and runs the stand-in loop until it is answered.
  CommandReply send(std::string_view command, const char* args = "{}") {
    // Shared with the callback, so a reply that comes after a failed wait still has somewhere to
    // go.
    auto answer = std::make_shared<Answer>();
    dispatcher.dispatch(command, json::parse(args), [answer](CommandReply r) {
      answer->reply = std::move(r);
      answer->thread = std::this_thread::get_id();
    });
    EXPECT_TRUE(loop.run_until([&] { return answer->reply.has_value(); })) << command;
    // Without a reply `thread` keeps its default id, so this check fails as well.
    EXPECT_EQ(answer->thread, std::this_thread::get_id()) << "replies belong to the event-loop thread";
    return answer->reply.value_or(CommandReply{});
  }
};

// Each case has an argument that is missing, null or of the wrong type, and the reply must name
// it. Names are matched exactly: `api_key` does not count as `apiKey`. A fault deeper inside, such
// as preferences without `locked`, is reported under the outer argument's name.
TEST_F(Dispatcher, ArgumentsAreDecodedBeforeAnyHandlerRuns) {
  struct Case {
    const char* command;
    const char* args;
    const char* named;
  } cases[] = {
      {"add_api_key", R"({"name":"n","api_key":"sk-good-1234"})", "`apiKey` for command `add_api_key`"},
      {"add_api_key", R"({"apiKey":"sk-good-1234"})", "`name` for command `add_api_key`"},
      {"activate_api_key", R"({"profileId":5})", "`profileId` for command `activate_api_key`"},
      {"rebind_api_key", R"({"profileId":"x"})", "`apiKey` for command `rebind_api_key`"},
      {"rename_api_key_profile", R"({"profileId":"x","name":null})", "`name`"},
      {"remove_api_key", "{}", "`profileId` for command `remove_api_key`"},
      {"connect_api_key", R"({"apiKey":["sk-good-1234"]})", "`apiKey` for command `connect_api_key`"},
      {"set_preferences", R"({"preferences":{"alwaysOnTop":true}})", "`preferences` for command `set_preferences`"},
      {"set_widget_always_on_top", R"({"alwaysOnTop":"true"})", "`alwaysOnTop` for command `set_widget_always_on_top`"},
      {"set_widget_locked", "{}", "`locked` for command `set_widget_locked`"},
      {"expand_widget", R"({"workArea":{"position":{"x":0}}})", "`workArea` for command `expand_widget`"},
  };
  const std::string file_before = file_text();
  for (const auto& c : cases) {
    const auto reply = send(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_NE(reply.payload.find(c.named), std::string::npos) << reply.payload;
  }
  // No request, no window call, no changed key file and no preferences file: the handlers were not
  // reached.
  EXPECT_EQ(service.requests(), 0u);
  EXPECT_TRUE(windows.window.requests.empty());
  EXPECT_EQ(file_text(), file_before);
  EXPECT_FALSE(std::filesystem::exists(state->preferences_path));
}

// Names are case-sensitive, and a name one letter too long or too short is not matched to its
// neighbour.
TEST_F(Dispatcher, UnknownNamesAreRefusedWithoutEffect) {
  for (const char* name : {"Get_snapshot", "get_snapshots", "GET_PREFERENCES", "collapse_widge", ""}) {
    const auto reply = send(name);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.payload, "command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(windows.window.requests.empty());
}

// A garbled message whose arguments are no object is refused even by a command
// that takes none: it used to deactivate the key or set nothing with success.
TEST_F(Dispatcher, ArgumentsThatAreNoObjectAreRefusedByEveryCommand) {
  // An active key gives `disconnect_api_key` something to undo if it ran by mistake.
  seed_profile("sk-good-1", true);
  const std::string file_before = file_text();
  for (const char* command : {"disconnect_api_key", "get_snapshot", "collapse_widget", "connect_api_key"}) {
    // The third entry is a JSON string that contains braces, which is still not an object.
    for (const char* args : {"null", "[]", R"("{}")", "7", "true"}) {
      const auto reply = send(command, args);
      EXPECT_FALSE(reply.ok) << command << " " << args;
      EXPECT_EQ(reply.payload, "invalid args for command `" + std::string(command) + "`: not an object");
    }
  }
  // The name is looked up before the arguments are checked, so an unknown command is reported as
  // such even with bad arguments.
  EXPECT_EQ(send("unknown_command", "null").payload, "command unknown_command not found");
  EXPECT_EQ(file_text(), file_before);
  EXPECT_EQ(service.requests(), 0u);
  EXPECT_TRUE(windows.window.requests.empty());
  EXPECT_EQ(json::parse(send("get_connection_state").payload)["connected"], true);
}

TEST_F(Dispatcher, RepliesCarryCompactRecordsOrNull) {
  EXPECT_EQ(send("get_snapshot").payload.find(R"("status":"not_connected")") != std::string::npos, true);
  EXPECT_TRUE(send("get_snapshot").ok);
  // Compared as text, which fixes the order of the keys and the absence of spaces as well as the
  // values.
  EXPECT_EQ(send("get_connection_state").payload, R"({"connected":false,"activeProfileId":null})");
  EXPECT_EQ(send("list_api_key_profiles").payload, R"({"activeProfileId":null,"profiles":[]})");
  // Disconnecting with no active key is a success; a command with nothing to return answers with a
  // JSON null.
  const auto disconnected = send("disconnect_api_key");
  EXPECT_TRUE(disconnected.ok);
  EXPECT_EQ(disconnected.payload, "null");

  // Surrounding spaces are trimmed from the name, and an argument the command does not know is
  // ignored.
  const auto added = send("add_api_key", R"({"name":" Main ","apiKey":"sk-good-1234","extra":1})");
  ASSERT_TRUE(added.ok) << added.payload;
  const auto result = json::parse(added.payload);
  EXPECT_EQ(result["settings"]["profiles"][0]["name"], "Main");
  EXPECT_EQ(result["snapshot"]["status"], "ok");

  // A string is all the decoder asks for, so this gets through to the handler, which refuses it
  // with its own message.
  const auto refused = send("activate_api_key", R"({"profileId":"not-a-uuid"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.payload, "API Key profile is invalid.");
}

// Goes through the stages a history passes: no store, a store without readings, one reading, and
// the profile removed.
TEST_F(Dispatcher, HistoryCommandsAnswerFromTheStoreForTheActiveProfileWithoutAskingTheService) {
  EXPECT_EQ(send("get_balance_history").payload, R"({"profileId":null,"unit":"USD","days":[]})");
  EXPECT_EQ(send("get_profile_balances").payload, R"({"balances":{}})");

  keep_history(*state, std::make_shared<HistoryStore>(folder / "data/history.sqlite3", runtime.blocking()));
  const std::string id = seed_profile("sk-good-1", true);
  // With an active profile but no readings the list is empty; it is not filled with 30 empty days.
  EXPECT_EQ(send("get_balance_history").payload, R"({"profileId":")" + id + R"(","unit":"USD","days":[]})");

  // The loopback service's first answer: balance 1, an empty daily list, so
  // the reading's day is the service day it was asked on.
  ASSERT_TRUE(send("get_snapshot").ok);
  const auto history = json::parse(send("get_balance_history").payload);
  // One reading is enough for the full span of 30 days. The newest is last, at index 29, and days
  // without a reading carry null.
  ASSERT_EQ(history["days"].size(), 30u);
  EXPECT_EQ(history["days"][29],
            json::parse(R"({"date":")" + format_date(service_day()) + R"(","cost":null,"balance":1})"));
  EXPECT_EQ(history["days"][0]["balance"], nullptr);
  const auto balances = json::parse(send("get_profile_balances").payload)["balances"];
  ASSERT_TRUE(balances.contains(id)) << balances;
  EXPECT_EQ(balances[id]["balance"], 1);
  EXPECT_EQ(balances[id]["unit"], "USD");
  EXPECT_TRUE(parse_rfc3339(balances[id]["readAt"].get<std::string>()));
  // The one request came from `get_snapshot`; the history commands added none.
  EXPECT_EQ(service.requests(), 1u);

  // A removed profile's history goes with it.
  ASSERT_TRUE(send("remove_api_key", (R"({"profileId":")" + id + R"("})").c_str()).ok);
  EXPECT_EQ(send("get_profile_balances").payload, R"({"balances":{}})");
}

// Text another program (or a damaged disk) left in the history's file passes
// SQLite's own check; reading it back must answer, never end the program.
TEST_F(Dispatcher, HistoryTextThatIsNotUtf8IsAnsweredNotFatal) {
  const std::string id = seed_profile("sk-good-1", true);
  const auto file = folder / "data/history.sqlite3";
  {
    // The inner block closes this connection before the store opens the same file.
    auto db = HistoryDatabase::open(file, nullptr);
    ASSERT_TRUE(db);
    // Turns one reading into rows the same way for all three records, each with a cost of 0.5 on
    // the reading's own day.
    const auto rows = [](const char* time, const char* as_of, double balance, const char* unit) {
      BalanceSnapshot reading;
      reading.status = std::string(status_ok);
      reading.balance = balance;
      reading.unit = unit;
      reading.as_of_date = *parse_date(as_of);
      reading.updated_at = time;
      reading.daily_costs = {{reading.as_of_date, 0.5}};
      return *rows_of_reading(reading, {});
    };
    ASSERT_TRUE((*db)->record(id, rows("2025-03-02T02:00:00Z", "2025-03-02", 12, "USD")));
    // In UTF-8, C3 must be followed by a byte from 80 to BF, so 28 makes the text invalid. The
    // literal is split because a hex escape takes in every hex digit after it, and D would become
    // part of it.
    ASSERT_TRUE((*db)->record(id, rows("2025-03-03T02:00:00Z", "2025-03-03", 7,
                                       "U\xC3\x28"
                                       "D")));
    // FF and FE occur nowhere in valid UTF-8, so here the profile id itself is damaged.
    ASSERT_TRUE((*db)->record("\xFF\xFEnot-an-id", rows("2025-03-03T02:00:00Z", "2025-03-03", 3, "USD")));
  }
  keep_history(*state, std::make_shared<HistoryStore>(file, runtime.blocking()));

  const auto history = send("get_balance_history");
  ASSERT_TRUE(history.ok) << history.payload;
  const auto days = json::parse(history.payload)["days"];
  // The span ends at the newest reading, so index 29 is the day of the damaged unit and index 28
  // the day before it, with its balance of 12.
  ASSERT_EQ(days.size(), 30u);
  EXPECT_EQ(days[28]["balance"], 12);
  EXPECT_EQ(days[29]["cost"], 0.5);

  const auto balances = send("get_profile_balances");
  ASSERT_TRUE(balances.ok) << balances.payload;
  // Writing invalid UTF-8 as JSON throws by default in nlohmann, so the damaged id and unit must
  // not reach the reply as they are. `accept` checks that the payload parses.
  EXPECT_TRUE(json::accept(balances.payload)) << balances.payload;
}

// `alwaysOnTop` and `language` are left out and come back as true and "zh-CN". Leaving out
// `locked` is refused instead, as the decoding test shows.
TEST_F(Dispatcher, PreferencesDefaultEverythingButLocked) {
  ASSERT_TRUE(send("set_preferences", R"({"preferences":{"locked":false,"stayExpanded":true}})").ok);
  EXPECT_EQ(send("get_preferences").payload,
            R"({"locked":false,"alwaysOnTop":true,"stayExpanded":true,"language":"zh-CN"})");

  const auto on_top = send("set_widget_always_on_top", R"({"alwaysOnTop":false})");
  ASSERT_TRUE(on_top.ok);
  EXPECT_EQ(json::parse(on_top.payload)["alwaysOnTop"], false);
  // Only one event after two changes: `set_preferences` sends none, the always-on-top command
  // does.
  ASSERT_EQ(events.sent.size(), 1u);
  EXPECT_EQ(events.sent[0].event, "preferences-changed");
}

TEST_F(Dispatcher, ExpandWithNullOrMissingWorkAreaRunsTheHandler) {
  for (const char* args : {R"({"workArea":null})", "{}"}) {
    // Both rounds start from an orb-sized window, so a width of 328 can come only from the expand.
    windows.window.rect = {100, 100, 88, 88};
    ASSERT_TRUE(send("expand_widget", args).ok) << args;
    EXPECT_EQ(windows.window.rect.width, 328u) << args;
    ASSERT_TRUE(send("collapse_widget").ok);
    EXPECT_EQ(windows.window.rect.width, 88u);
  }
}

TEST_F(Dispatcher, SynchronousCommandsAnswerWhileARefreshWaits) {
  seed_profile("sk-good-1", true);
  // The service keeps its answers back, so the first refresh stays under way until they are
  // released.
  service.hold_answers();
  auto first = std::make_shared<std::optional<CommandReply>>();
  auto second = std::make_shared<std::optional<CommandReply>>();
  dispatcher.dispatch("refresh_snapshot", json::object(), [first](CommandReply r) { *first = r; });
  // Makes sure the first refresh has reached the service before the second one is sent.
  ASSERT_TRUE(service.wait_for_requests(1));
  dispatcher.dispatch("refresh_snapshot", json::object(), [second](CommandReply r) { *second = r; });

  // The second refresh is queued on the refresh lock; these answer at once.
  EXPECT_TRUE(send("get_preferences").ok);
  EXPECT_TRUE(send("collapse_widget").ok);
  EXPECT_FALSE(*first || *second);

  service.release_answers();
  ASSERT_TRUE(loop.run_until([&] { return first->has_value() && second->has_value(); }));
  EXPECT_TRUE((*first)->ok && (*second)->ok);
  // The waiting refresh asks the service itself rather than sharing the first one's answer.
  EXPECT_EQ(service.requests(), 2u);
}

// Commands that wait for the service take their turn in the order the page
// sent them: adds sent one after another end in the list in that order, on a
// pool of two workers that could otherwise start them the other way round.
TEST_F(Dispatcher, CommandsThatWaitForTheServiceKeepTheOrderSent) {
  // Five rounds of eight give 40 adds. Within a round all eight are sent before the loop runs, so
  // they overlap; repeating the rounds gives a wrong order more chances to show.
  constexpr int rounds = 5;
  constexpr int per_round = 8;
  std::vector<std::string> sent;
  for (int round = 0; round < rounds; ++round) {
    int answered = 0;
    for (int i = 0; i < per_round; ++i) {
      const std::string name = "K" + std::to_string(round) + "-" + std::to_string(i);
      sent.push_back(name);
      dispatcher.dispatch("add_api_key",
                          json{{"name", name}, {"apiKey", "sk-good-" + std::to_string(round * per_round + i)}},
                          [&answered](const CommandReply& reply) {
                            EXPECT_TRUE(reply.ok) << reply.payload;
                            // Needs no lock, as replies are delivered on the event-loop thread,
                            // which here is the test's own.
                            ++answered;
                          });
    }
    ASSERT_TRUE(loop.run_until([&] { return answered == per_round; }));
  }
  const auto settings = current_key_settings(*state);
  ASSERT_TRUE(settings);
  std::vector<std::string> listed;
  for (const ApiKeyProfile& profile : settings->profiles) listed.push_back(profile.name);
  // Compares the complete lists, so a lost or doubled add fails as well as a swapped pair.
  EXPECT_EQ(listed, sent);
}

}  // namespace
}  // namespace velaro
