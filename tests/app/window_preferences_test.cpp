/*
 * Checks how the lock and always-on-top preferences travel between memory, the settings file and
 * the window. A window command writes the file, asks the window on the event loop and, once the
 * window has agreed, updates memory; a refusal by the window puts the file back. The fixture turns
 * the reply callbacks into plain return values by running the loop on the test thread.
 * `set_preferences` takes the shorter path through file and memory without asking the window, and
 * start-up goes the other way, from loaded preferences to the window alone.
 */
#include "app/window_preferences.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/preference_commands.hpp"
#include "profiles/settings_files.hpp"
#include "testing/queue_event_loop.hpp"
#include "testing/run_task.hpp"
#include "widget_fixture.hpp"

namespace velaro {
namespace {

namespace fs = std::filesystem;
using testing::WindowCall;

// The third field, `stayExpanded`, is fixed at false, as no test here varies it. The default
// language is also the one that unsupported languages are replaced with.
WidgetPreferences preferences(bool locked, bool always_on_top, std::string language = "zh-CN") {
  return {locked, always_on_top, false, std::move(language)};
}

// The one-argument helpers act on the fixture's own window and state; the longer overloads let a
// test pass others.
class WindowPreferences : public testing::WidgetFixture {
 protected:
  testing::RecordingEventSink events;
  AsyncRuntime runtime{1, 1};
  // The window is asked, and the answer comes, on the test thread.
  testing::QueueEventLoop loop;
  // The workers end before the loop they post to goes.
  ~WindowPreferences() override { runtime.join(); }

  using Answer = Result<WidgetPreferences>;
  Answer lock(bool locked, testing::FakeWindowHost& on, AppState& in) {
    return answer_of([&](PreferencesReply reply) { set_widget_locked(locked, {in, runtime, loop, on}, reply); });
  }
  Answer lock(bool locked) { return lock(locked, host, state); }
  Answer keep_on_top(bool on_top, testing::FakeWindowHost& on, EventSink& sink, AppState& in) {
    return answer_of([&](PreferencesReply reply) {
      set_widget_always_on_top(on_top, {in, runtime, loop, on}, sink, reply);
    });
  }
  Answer keep_on_top(bool on_top) { return keep_on_top(on_top, host, events, state); }
  // Gets no window, loop or event sink, so whatever it changes can only be in the state and its
  // file.
  Status store(const WidgetPreferences& sent) { return testing::run_task(runtime, set_preferences(sent, state)); }

  // Calls `ask` with a reply callback that fills `answer`, then runs the loop until the reply has
  // come. If the wait ends without one, the result is an error whose text matches none of the
  // expected messages.
  template <class Ask>
  Answer answer_of(Ask ask) {
    std::optional<Answer> answer;
    ask([&](const Answer& given) { answer = given; });
    if (!loop.run_until([&] { return answer.has_value(); })) return fail("no answer");
    return *answer;
  }

  // Memory and file agree, as after start-up.
  void start_with(const WidgetPreferences& stored) {
    ASSERT_TRUE(state.preferences.replace(stored));
    // Written straight to the file, not through a command, so the window's request log and the
    // events stay empty.
    ASSERT_TRUE(persist_preferences(state.preferences_path, stored));
  }

  // Goes through the real parser, so a file that cannot be parsed is a test failure too. The
  // defaults returned then only let the test run on to its end.
  WidgetPreferences on_disk() {
    const auto read = parse_widget_preferences(testing::read_text(state.preferences_path));
    // The text after `<<` is evaluated only when the check fails, so `error()` is not called on a
    // good result.
    EXPECT_TRUE(read) << read.error();
    return read ? *read : WidgetPreferences{};
  }

  // Reads through the command instead of the slot, so a broken lock shows up as its error.
  WidgetPreferences in_memory() {
    const auto copy = get_preferences(state);
    EXPECT_TRUE(copy) << copy.error();
    return copy ? *copy : WidgetPreferences{};
  }

  // The writer refuses while a folder stands where its temporary file goes.
  void block_writes() { fs::create_directory(temporary_path(state.preferences_path)); }
};

// Going both ways shows that unlocking also reaches the window and the file. Always-on-top is true
// throughout and must survive each change of the lock.
TEST_F(WindowPreferences, LockingMakesTheWindowClickThroughAndIsStored) {
  start_with(preferences(false, true));
  const auto locked = lock(true);
  ASSERT_TRUE(locked) << locked.error();
  EXPECT_EQ(*locked, preferences(true, true));
  EXPECT_TRUE(window.ignoring_pointer);
  EXPECT_EQ(in_memory(), preferences(true, true));
  EXPECT_EQ(on_disk(), preferences(true, true));

  const auto unlocked = lock(false);
  ASSERT_TRUE(unlocked) << unlocked.error();
  EXPECT_EQ(*unlocked, preferences(false, true));
  EXPECT_FALSE(window.ignoring_pointer);
  EXPECT_EQ(in_memory(), preferences(false, true));
  EXPECT_EQ(on_disk(), preferences(false, true));
}

TEST_F(WindowPreferences, AlwaysOnTopIsAppliedStoredAndAnnounced) {
  // English differs from the default language, so a command that rebuilt the preferences instead
  // of changing one field would lose it.
  start_with(preferences(false, true, "en"));
  const auto lowered = keep_on_top(false);
  ASSERT_TRUE(lowered) << lowered.error();
  EXPECT_EQ(*lowered, preferences(false, false, "en"));
  EXPECT_FALSE(window.always_on_top);
  EXPECT_EQ(in_memory(), preferences(false, false, "en"));
  EXPECT_EQ(on_disk(), preferences(false, false, "en"));
  ASSERT_EQ(events.sent.size(), 1u);
  EXPECT_EQ(events.sent[0].event, "preferences-changed");
  // The event carries the complete preferences, not just the changed field.
  EXPECT_EQ(events.sent[0].payload, R"({"locked":false,"alwaysOnTop":false,"stayExpanded":false,"language":"en"})");

  // The page may be gone; the change stands all the same.
  events.refuse = true;
  const auto raised = keep_on_top(true);
  ASSERT_TRUE(raised) << raised.error();
  EXPECT_TRUE(window.always_on_top);
  EXPECT_EQ(on_disk(), preferences(false, true, "en"));
}

// Each case changes one preference away from (locked false, on top true) and
// meets one fault; the file must be back at the old value unless the undo
// itself failed or the window already took the change.
TEST_F(WindowPreferences, FailuresRollTheFileBackAndLeaveMemoryAlone) {
  enum class Op { Lock, OnTop };
  enum class Fault { WriteRefused, NoWindow, WindowRefuses, LockBroken, UndoRefused, LockBrokenDuringRequest };
  struct Case {
    const char* label;
    Op op;
    Fault fault;
    const char* message;
    bool file_changed;
    bool window_changed;
  } cases[] = {
      {"lock: file not writable", Op::Lock, Fault::WriteRefused, "failed to create temporary settings file", false,
       false},
      {"lock: no window", Op::Lock, Fault::NoWindow, "widget window missing", false, false},
      {"lock: click-through refused", Op::Lock, Fault::WindowRefuses, "failed to toggle click-through", false, false},
      {"lock: preferences lock broken", Op::Lock, Fault::LockBroken, "settings unavailable", false, false},
      {"lock: refused, and the undo cannot be written", Op::Lock, Fault::UndoRefused, "failed to toggle click-through",
       true, false},
      {"lock: lock broken while the window switched", Op::Lock, Fault::LockBrokenDuringRequest, "settings unavailable",
       true, true},
      {"on top: file not writable", Op::OnTop, Fault::WriteRefused, "failed to create temporary settings file", false,
       false},
      {"on top: no window", Op::OnTop, Fault::NoWindow, "widget window missing", false, false},
      {"on top: switch refused", Op::OnTop, Fault::WindowRefuses,
       "failed to toggle always-on-top: window manager said no", false, false},
      {"on top: preferences lock broken", Op::OnTop, Fault::LockBroken, "settings unavailable", false, false},
      {"on top: refused, and the undo cannot be written", Op::OnTop, Fault::UndoRefused,
       "failed to toggle always-on-top: window manager said no", true, false},
      {"on top: lock broken while the window switched", Op::OnTop, Fault::LockBrokenDuringRequest,
       "settings unavailable", true, true},
  };
  const WidgetPreferences before = preferences(false, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new state and folder for each case: a broken lock stays broken, and a folder that blocks
    // the writer stays in place, so either would spoil the next case.
    AppState fresh{
        WidgetPreferences{},    folder / c.label / "preferences.json", ApiKeySettings{}, {}, nullptr, nullptr,
        asio::system_executor()};
    testing::FakeWindowHost fake_host;
    testing::RecordingEventSink sink;
    ASSERT_TRUE(fresh.preferences.replace(before));
    // The old value has to be on disk first, since the check for a rollback compares the file with
    // it.
    ASSERT_TRUE(persist_preferences(fresh.preferences_path, before));

    // The window call this command depends on, and therefore the one to refuse.
    const WindowCall request = c.op == Op::Lock ? WindowCall::IgnorePointer : WindowCall::AlwaysOnTop;
    switch (c.fault) {
      case Fault::WriteRefused: fs::create_directory(temporary_path(fresh.preferences_path)); break;
      case Fault::NoWindow: fake_host.has_window = false; break;
      case Fault::WindowRefuses: fake_host.window.refused = {request}; break;
      // Broken before the command starts: the current preferences cannot be read, so nothing is
      // written and the window is left alone.
      case Fault::LockBroken: testing::break_lock(fresh.preferences); break;
      // The blocking folder appears only during the window call, when the new value is already in
      // the file. The refusal then calls for an undo that cannot be written, so the file keeps the
      // new value. The error reported is still the window's, not the writer's.
      case Fault::UndoRefused:
        fake_host.window.refused = {request};
        fake_host.window.during_call = [&](WindowCall) {
          fs::create_directory(temporary_path(fresh.preferences_path));
        };
        break;
      // The file is already written and the window accepts, then memory cannot be updated. The
      // command reports the failure but undoes nothing, so file and window agree on the new value.
      case Fault::LockBrokenDuringRequest:
        fake_host.window.during_call = [&](WindowCall) { testing::break_lock(fresh.preferences); };
        break;
    }

    const auto result = c.op == Op::Lock ? lock(true, fake_host, fresh) : keep_on_top(false, fake_host, sink, fresh);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    // Whoever hears the outcome may release the state: nothing holds its lock any more.
    EXPECT_TRUE(fresh.preferences_writer.try_acquire().has_value());

    // What the file holds if the change stays in it; the other preference is the same as in
    // `before`.
    const WidgetPreferences after = c.op == Op::Lock ? preferences(true, true) : preferences(false, false);
    const auto stored = parse_widget_preferences(testing::read_text(fresh.preferences_path));
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, c.file_changed ? after : before);
    // A broken slot can no longer be compared, so only its state is checked.
    if (c.fault == Fault::LockBroken || c.fault == Fault::LockBrokenDuringRequest) {
      EXPECT_TRUE(fresh.preferences.broken());
    } else {
      EXPECT_EQ(fresh.preferences.copy(), before);
    }
    // True means that the window took the change. Always-on-top is negated because that command
    // switches it off, from true to false.
    const bool window_value = c.op == Op::Lock ? fake_host.window.ignoring_pointer : !fake_host.window.always_on_top;
    EXPECT_EQ(window_value, c.window_changed);
    // A change that failed is not announced, even when the window did switch.
    EXPECT_TRUE(sink.sent.empty());
  }
}

TEST_F(WindowPreferences, ApplyLockNeedsTheWindow) {
  ASSERT_TRUE(apply_lock(host, true));
  EXPECT_TRUE(window.ignoring_pointer);

  // The window ignores the pointer at this point, so a refused request to stop must leave it true.
  window.refused = {WindowCall::IgnorePointer};
  const Status refused = apply_lock(host, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "failed to toggle click-through");
  EXPECT_TRUE(window.ignoring_pointer);

  host.has_window = false;
  const Status missing = apply_lock(host, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "widget window missing");
}

// Language codes are matched exactly: "en" is kept, while "fr" and the upper-case "EN" both become
// "zh-CN". The other fields are stored as sent. The cases run one after another on the same state,
// each replacing the one before.
TEST_F(WindowPreferences, SetPreferencesNormalizesAndStoresWithoutTouchingTheWindow) {
  struct Case {
    WidgetPreferences sent;
    WidgetPreferences stored;
  } cases[] = {
      {preferences(false, true, "fr"), preferences(false, true, "zh-CN")},
      {preferences(false, true, "en"), preferences(false, true, "en")},
      {preferences(false, true, ""), preferences(false, true, "zh-CN")},
      // Lock and always-on-top sent this way wait for the next start.
      {preferences(true, false, "EN"), preferences(true, false, "zh-CN")},
  };
  start_with(preferences(false, true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent.language);
    ASSERT_TRUE(store(c.sent));
    EXPECT_EQ(in_memory(), c.stored);
    EXPECT_EQ(on_disk(), c.stored);
  }
  // The last case sent locked true and on top false, so a command that touched the window would
  // show up in these three checks.
  EXPECT_TRUE(window.requests.empty());
  EXPECT_FALSE(window.ignoring_pointer);
  EXPECT_TRUE(window.always_on_top);
}

TEST_F(WindowPreferences, PreferenceCommandsReportAWriteFailureOrABrokenLock) {
  start_with(preferences(false, true));
  block_writes();
  const Status refused = store(preferences(false, true, "en"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "failed to create temporary settings file");
  // The file is written before memory, so a refused write leaves both at the old value.
  EXPECT_EQ(in_memory(), preferences(false, true));
  EXPECT_EQ(on_disk(), preferences(false, true));
  // Taken away so that the next failure can come only from the broken lock and not from the
  // writer.
  fs::remove(temporary_path(state.preferences_path));

  testing::break_lock(state.preferences);
  const auto copy = get_preferences(state);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error(), "settings unavailable");
  // Every change starts from the preferences as they are: when they cannot
  // be read, nothing is written either.
  const Status unavailable = store(preferences(false, true, "en"));
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error(), "settings unavailable");
  EXPECT_EQ(on_disk(), preferences(false, true));
}

// Start-up asks for click-through only when the stored lock is on, as the window starts without
// it, but sets always-on-top either way. A refusal is not passed on and does not stop the other
// request. Refused calls are logged too, which is why they appear in `requests`.
TEST_F(WindowPreferences, StartUpAppliesTheStoredLockAndAlwaysOnTop) {
  struct Case {
    const char* label;
    WidgetPreferences loaded;
    bool window_missing;
    std::optional<WindowCall> refused;
    bool ignoring_after;
    bool on_top_after;
    std::vector<WindowCall> requests;
  } cases[] = {
      {"defaults: only always-on-top is set",
       preferences(false, true),
       false,
       {},
       false,
       true,
       {WindowCall::AlwaysOnTop}},
      {"locked and normal level",
       preferences(true, false),
       false,
       {},
       true,
       false,
       {WindowCall::IgnorePointer, WindowCall::AlwaysOnTop}},
      {"a refused lock does not stop always-on-top",
       preferences(true, false),
       false,
       WindowCall::IgnorePointer,
       false,
       false,
       {WindowCall::IgnorePointer, WindowCall::AlwaysOnTop}},
      {"a refused always-on-top keeps the configured level",
       preferences(true, false),
       false,
       WindowCall::AlwaysOnTop,
       true,
       true,
       {WindowCall::IgnorePointer, WindowCall::AlwaysOnTop}},
      {"no window: nothing happens", preferences(true, false), true, {}, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new window for each case, since the expected values after a refusal are those a window
    // starts with.
    testing::FakeWindowHost fake_host;
    fake_host.has_window = !c.window_missing;
    if (c.refused) fake_host.window.refused = {*c.refused};

    apply_stored_window_preferences(fake_host, c.loaded);
    EXPECT_EQ(fake_host.window.ignoring_pointer, c.ignoring_after);
    EXPECT_EQ(fake_host.window.always_on_top, c.on_top_after);
    EXPECT_EQ(fake_host.window.requests, c.requests);
  }
  // Start-up only applies; it writes nothing.
  EXPECT_FALSE(fs::exists(state.preferences_path));
}

}  // namespace
}  // namespace velaro
