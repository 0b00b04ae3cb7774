// Quitting ends however the work was left: the main loop stops first, and
// work posted to it meanwhile may hold what the tasks still running wait for.
#include <glib.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "app/preference_commands.hpp"
#include "app/window_preferences.hpp"
#include "platform/linux/glib/glib_event_loop.hpp"
#include "profiles/settings_files.hpp"
#include "testing/fake_window.hpp"
#include "testing/state_fixture.hpp"

namespace velaro {
namespace {

using namespace std::chrono_literals;

class ShutDown : public testing::StateFixture {
 protected:
  GlibEventLoop loop;
  testing::FakeWindowHost windows;

  // Whether something waits in the default main context, which nobody turns.
  static bool posted_work_waits(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!g_main_context_pending(nullptr)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
};

TEST_F(ShutDown, AWindowStepPostedBeforeTheLoopStoppedDoesNotHoldUpTheEnd) {
  // The lock reaches the file, and its window step (which holds the writer
  // lock until it runs) is posted to a loop that has already stopped.
  std::optional<Result<WidgetPreferences>> locked;
  set_widget_locked(true, {*state, runtime, loop, windows},
                    [&](const Result<WidgetPreferences>& answer) { locked = answer; });
  ASSERT_TRUE(posted_work_waits(5s)) << "the window step was never posted";

  // The page's own preferences, queued behind the lock.
  std::promise<bool> stored;
  WidgetPreferences english;
  english.language = "en";
  start_preference_change<Status>(*state, set_preferences(english, *state),
                                  [&stored](std::optional<Status> result) { stored.set_value(result && *result); });

  // Quit: the pools are joined while posted work still runs.
  auto ended = std::async(std::launch::async,
                          [this] { loop.serve_while([this] { runtime.join(); }, [this] { return runtime.hold(); }); });
  const bool ended_in_time = ended.wait_for(1s) == std::future_status::ready;
  if (!ended_in_time) {
    // Let the parked step run, so that this test ends and says why.
    while (ended.wait_for(10ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
  }
  ASSERT_TRUE(ended_in_time) << "the end waited for a step that nobody would run";

  // Both changes were carried out, in the order asked.
  ASSERT_TRUE(locked.has_value());
  EXPECT_TRUE(locked->ok()) << locked->error();
  EXPECT_TRUE(windows.window.ignoring_pointer);
  EXPECT_TRUE(stored.get_future().get());
  const auto on_disk = parse_widget_preferences(testing::read_text(folder / "preferences.json"));
  ASSERT_TRUE(on_disk.ok());
  // The page sends all its preferences: asked last, they are what stays.
  EXPECT_FALSE(on_disk->locked);
  EXPECT_EQ(on_disk->language, "en");
}

TEST_F(ShutDown, AWindowStepRefusedAtQuitPutsTheFileBackBeforeTheEnd) {
  // The lock reaches the file; its window step runs only in the final serve,
  // where the window refuses it and the file is to be put back.
  windows.window.refused = {testing::WindowCall::IgnorePointer};
  std::optional<Result<WidgetPreferences>> locked;
  set_widget_locked(true, {*state, runtime, loop, windows},
                    [&](const Result<WidgetPreferences>& answer) { locked = answer; });
  ASSERT_TRUE(posted_work_waits(5s)) << "the window step was never posted";

  // The step runs once the pools have had every chance to end: were they to
  // end before it, what it starts would be queued to a pool nobody runs.
  std::promise<void> joined;
  auto pools_ended = joined.get_future();
  windows.window.during_call = [&pools_ended](testing::WindowCall) { (void)pools_ended.wait_for(300ms); };
  loop.serve_while(
      [&] {
        runtime.join();
        joined.set_value();
      },
      [this] { return runtime.hold(); });

  ASSERT_TRUE(locked.has_value()) << "the refusal was never answered";
  EXPECT_FALSE(locked->ok());
  EXPECT_FALSE(windows.window.ignoring_pointer);
  const auto on_disk = parse_widget_preferences(testing::read_text(folder / "preferences.json"));
  ASSERT_TRUE(on_disk.ok());
  EXPECT_FALSE(on_disk->locked) << "the refused lock stayed in the file";
}

}  // namespace
}  // namespace velaro
