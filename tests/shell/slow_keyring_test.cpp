// A keyring that takes seconds to answer must never stall the event loop that
// runs the window: commands that need it run elsewhere, and commands that do
// not (a cached reading, the preferences) still answer at once.
#include <glib.h>

#include <chrono>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/snapshot_commands.hpp"
#include "bridge/command_dispatcher.hpp"
#include "platform/linux/glib_event_loop.hpp"
#include "testing/fake_window.hpp"
#include "testing/state_fixture.hpp"

namespace velaro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest time between two turns of the default main context, measured
// by a timer that asks to run every 10 ms.
class StallMeter {
 public:
  StallMeter() : last_(Clock::now()) { source_ = g_timeout_add(10, &StallMeter::tick, this); }
  ~StallMeter() { g_source_remove(source_); }
  Clock::duration longest() const { return longest_; }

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

  void send(const std::string& command, const char* args = "{}") {
    dispatcher.dispatch(command, nlohmann::json::parse(args),
                        [this, command](CommandReply) { answered[command] = Clock::now(); });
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

}  // namespace
}  // namespace velaro
