// A keyring or a disk that takes seconds to answer must never stall the event
// loop that runs the window: commands that need them run elsewhere, and
// commands that do not (a cached reading, the preferences) still answer at once.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/snapshot_commands.hpp"
#include "bridge/command_dispatcher.hpp"
#include "platform/linux/glib/glib_event_loop.hpp"
#include "profiles/credential_store.hpp"
#include "profiles/settings_files.hpp"
#include "shell/setup.hpp"
#include "testing/fake_window.hpp"
#include "testing/state_fixture.hpp"

namespace velaro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest time between two turns of the default main context, measured
// by a timer that asks to run every 10 ms; the wait for the next turn counts
// too, so a loop that never turned again shows its whole stall.
class StallMeter {
 public:
  StallMeter() : last_(Clock::now()) { source_ = g_timeout_add(10, &StallMeter::tick, this); }
  ~StallMeter() { g_source_remove(source_); }
  Clock::duration longest() const { return std::max(longest_, Clock::now() - last_); }

 private:
  static gboolean tick(gpointer self) {
    auto* meter = static_cast<StallMeter*>(self);
    const auto now = Clock::now();
    meter->longest_ = std::max(meter->longest_, now - meter->last_);
    meter->last_ = now;
    return G_SOURCE_CONTINUE;
  }
  guint source_ = 0;
  Clock::time_point last_;
  Clock::duration longest_{};
};

class SlowKeyring : public testing::StateFixture {
 protected:
  GlibEventLoop loop;
  testing::FakeWindowHost windows;
  testing::RecordingEventSink events;
  CommandDispatcher dispatcher{BridgeContext{*state, runtime, loop, windows, events}};
  std::map<std::string, Clock::time_point> answered;
  // Replies by the name they were sent under, in the order they came.
  std::vector<std::pair<std::string, CommandReply>> replies;

  // The workers end before the loop they post to and the page they tell go.
  ~SlowKeyring() override {
    loop.serve_while([this] { runtime.join(); }, [this] { return runtime.hold(); });
  }

  void send(const std::string& command, const char* args = "{}") { send_as(command, command, args); }
  void send_as(const std::string& name, const std::string& command, const std::string& args) {
    dispatcher.dispatch(command, nlohmann::json::parse(args), [this, name](CommandReply reply) {
      answered[name] = Clock::now();
      replies.emplace_back(name, std::move(reply));
    });
  }
  bool run_loop_until_answered(std::size_t count) {
    const auto deadline = Clock::now() + 20s;
    while (answered.size() < count && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    return answered.size() == count;
  }
};

TEST_F(SlowKeyring, TheEventLoopNeverWaitsAndCachedAnswersComeAtOnce) {
  const std::string id = seed_profile("sk-good-key", true);
  const BalanceSnapshot cached = *run(refresh_snapshot(*state));
  credentials->delay = 2s;

  StallMeter meter;
  const auto sent = Clock::now();
  // Every one of these asks the keyring before it can answer.
  send("get_connection_state");
  send("rename_api_key_profile", (R"({"profileId":")" + id + R"(","name":"Renamed"})").c_str());
  send("add_api_key", R"({"name":"New","apiKey":"sk-good-new"})");
  // These need no keyring.
  send("get_snapshot");
  send("get_preferences");
  send("list_api_key_profiles");
  ASSERT_TRUE(run_loop_until_answered(6));

  const auto slowest_keyring_answer = std::min(answered["get_connection_state"], answered["add_api_key"]);
  EXPECT_GE(slowest_keyring_answer - sent, 2s) << "the keyring calls were not slow: the test shows nothing";
  for (const char* quick : {"get_snapshot", "get_preferences", "list_api_key_profiles"}) {
    EXPECT_LT(answered[quick], slowest_keyring_answer) << quick << " waited for the keyring";
    EXPECT_LT(answered[quick] - sent, 1500ms) << quick;
  }
  // The keyring alone would hold it 2 s; a busy machine may hold it a little.
  EXPECT_LT(meter.longest(), 1s) << "the event loop stalled for "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(meter.longest()).count()
                                 << " ms";
  EXPECT_EQ(cached.status, "ok");
}

std::string preferences_args(const char* language, bool always_on_top = true) {
  return std::string(R"({"preferences":{"locked":false,"alwaysOnTop":)") + (always_on_top ? "true" : "false") +
         R"(,"stayExpanded":false,"language":")" + language + R"("}})";
}

// Where the preferences' temporary file goes sits a FIFO that nobody reads
// for 2 s: the first write waits in open() that long, then fails (a pipe cannot
// be synced). The changes asked meanwhile queue behind it and land in order.
TEST_F(SlowKeyring, APreferenceWriteHeldByTheDiskNeverStallsTheEventLoop) {
  const auto temporary = temporary_path(state->preferences_path);
  const auto reader_side = folder / "reader-side";
  ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
  ASSERT_EQ(::link(temporary.c_str(), reader_side.c_str()), 0);
  int reader = -1;
  std::thread disk([&] {
    std::this_thread::sleep_for(2s);
    // Gone from the writer's path before the held write goes on, so the
    // writes after it meet a plain file.
    ::unlink(temporary.c_str());
    reader = ::open(reader_side.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  });

  StallMeter meter;
  const auto sent = Clock::now();
  send_as("held", "set_preferences", preferences_args("en"));
  send_as("on-top", "set_widget_always_on_top", R"({"alwaysOnTop":false})");
  send_as("last", "set_preferences", preferences_args("zh-CN", false));
  send("get_preferences");
  const bool all_answered = run_loop_until_answered(4);
  disk.join();
  ::close(reader);
  ASSERT_TRUE(all_answered);

  EXPECT_GE(answered["held"] - sent, 2s) << "the write was not held: the test shows nothing";
  RecordProperty("longest_stall_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(meter.longest()).count()));
  EXPECT_LT(answered["get_preferences"] - sent, 1500ms) << "reading the preferences waited for the disk";
  EXPECT_LT(meter.longest(), 1s) << "the event loop stalled for "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(meter.longest()).count()
                                 << " ms";
  // Replies come in the order the changes were asked; the held write failed,
  // the two after it landed, the last one last.
  std::vector<std::string> order;
  for (const auto& [name, reply] : replies) {
    if (name != "get_preferences") order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"held", "on-top", "last"}));
  for (const auto& [name, reply] : replies) EXPECT_EQ(reply.ok, name != "held") << name << ": " << reply.payload;
  const WidgetPreferences last{false, false, false, "zh-CN"};
  EXPECT_EQ(load_preferences(state->preferences_path), last);
  EXPECT_EQ(*state->preferences.copy(), last);
  EXPECT_FALSE(windows.window.always_on_top);
}

// At start-up a key left under the legacy account moves into the list while
// the window is already up: the page's commands wait for it without holding
// the event loop, and the first list they see has the key in it.
TEST_F(SlowKeyring, TheLegacyKeyMovesWhileTheEventLoopTurns) {
  ASSERT_TRUE(credentials->write(credential_service, legacy_account, "sk-legacy-key-1234"));
  credentials->delay = 2s;

  StallMeter meter;
  const auto started = Clock::now();
  dispatcher.hold_commands();
  runtime.spawn<Status>(migrate_legacy_key(*state),
                        [this](std::optional<Status>) { loop.post([this] { dispatcher.release_held_commands(); }); });
  send("list_api_key_profiles");
  send("get_preferences");
  ASSERT_TRUE(run_loop_until_answered(2));

  EXPECT_GE(answered["list_api_key_profiles"] - started, 2s) << "the keyring was not slow: the test shows nothing";
  EXPECT_LT(meter.longest(), 1s) << "the event loop stalled for "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(meter.longest()).count()
                                 << " ms";
  RecordProperty("longest_stall_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(meter.longest()).count()));
  ASSERT_EQ(replies.size(), 2u);
  const auto listed = nlohmann::json::parse(replies[0].second.payload);
  ASSERT_EQ(listed["profiles"].size(), 1u) << replies[0].second.payload;
  EXPECT_EQ(listed["profiles"][0]["name"], "默认 Key");
  EXPECT_EQ(listed["activeProfileId"], listed["profiles"][0]["id"]);
  EXPECT_EQ(current_key_settings(*state)->profiles.size(), 1u);
}

}  // namespace
}  // namespace velaro
