/*
 * Runs the tray menu's rules against fakes of the window, the login entry, the menu view and the
 * event sink. A click goes in through on_item, or run_item when there is no menu, and its effects
 * are read from the fakes, the state and the preferences file. Work done off the event loop runs
 * on the fixture's AsyncRuntime, and what it posts back waits in a QueueEventLoop until the test
 * calls run_next. Events that arrive without a turn of that loop are awaited with wait_for
 * instead.
 */
#include "shell/tray_menu.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "app/app_state.hpp"
#include "profiles/settings_files.hpp"
#include "testing/fake_credentials.hpp"
#include "testing/fake_window.hpp"
#include "testing/queue_event_loop.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::TempFolder;

// Plays both the window and the host that finds it, so one object records the requests and decides
// whether a window exists. show and hide also change visible, so a second click on the toggle sees
// the effect of the first.
class FakeShellWindow : public ShellWindow, public ShellWindowHost {
 public:
  bool visible = true;
  // Makes is_visible fail instead of answering, which the toggle has to treat as a third outcome
  // beside true and false.
  bool visibility_unknown = false;
  bool exists = true;
  // Holds show, hide and focus in call order; set_skip_taskbar is not recorded.
  std::vector<std::string> requests;

  Result<bool> is_visible() override {
    if (visibility_unknown) return fail("unknown");
    return visible;
  }
  Status show() override {
    requests.push_back("show");
    visible = true;
    return done();
  }
  Status hide() override {
    requests.push_back("hide");
    visible = false;
    return done();
  }
  Status focus() override {
    requests.push_back("focus");
    return done();
  }
  Status set_skip_taskbar(bool) override { return done(); }
  // Another label gets null even while the window exists, so a lookup under the wrong name shows
  // up as missing requests.
  ShellWindow* find_shell_window(std::string_view label) override {
    return exists && label == widget_window_label ? this : nullptr;
  }
};

// A login entry kept in one flag, whose question and change can be made to fail separately. A
// refused change returns before touching registered, so the flag keeps its earlier value. The
// flags have no lock: the tray changes the entry off the event loop, so after a click on that item
// the tests wait for run_next before they touch them.
class FakeAutostart : public AutostartRegistrar {
 public:
  bool registered = false;
  bool question_fails = false;
  bool change_fails = false;

  Result<bool> is_registered() override {
    if (question_fails) return fail("unknown");
    return registered;
  }
  Status register_program() override {
    if (change_fails) return fail("refused");
    registered = true;
    return done();
  }
  Status unregister_program() override {
    if (change_fails) return fail("refused");
    registered = false;
    return done();
  }
};

class FakeMenuView : public TrayMenuView {
 public:
  std::vector<std::string> texts{tray_first_texts.begin(), tray_first_texts.end()};
  // Empty until the tray sets the mark, which lets a test tell "never called" from "called with
  // false".
  std::optional<bool> checked;

  Status set_text(std::size_t item, std::string_view text) override {
    // An index past the last item throws here, so a wrong item number fails the test instead of
    // writing outside the vector.
    texts.at(item) = text;
    return done();
  }
  void set_autostart_checked(bool value) override { checked = value; }
};

std::vector<std::string> texts_of(const TrayTexts& texts) { return {texts.begin(), texts.end()}; }

// Owns everything a TrayContext refers to. state stays empty until make_state runs, and some tests
// leave it so on purpose to see what the items do without one.
class TrayMenuTest : public ::testing::Test {
 protected:
  TempFolder folder;
  testing::FakeWindowHost windows;
  FakeShellWindow shell_window;
  testing::RecordingEventSink events;
  FakeAutostart autostart;
  FakeMenuView view;
  bool quit = false;
  AsyncRuntime runtime{1, 1};
  testing::QueueEventLoop loop;
  std::unique_ptr<AppState> state;
  // The workers end before the loop they post to and the state they change
  // go; the state's strands still go before the pools.
  ~TrayMenuTest() override { runtime.join(); }

  // Calling this again destroys the earlier state. A menu made before was given the old pointer,
  // so take a new one from menu() afterwards.
  void make_state(WidgetPreferences preferences) {
    state = std::make_unique<AppState>(std::move(preferences), folder / "preferences.json", ApiKeySettings{},
                                       folder / "api-key-profiles.json", nullptr,
                                       std::make_shared<testing::FakeCredentials>(), runtime.blocking());
  }
  // Passes the state as it is at this moment, null if there is none, so call it after make_state.
  // The quit action only sets a flag, and the test process goes on.
  TrayMenu menu() {
    return TrayMenu(
        TrayContext{state.get(), &runtime, loop, windows, shell_window, events, autostart, [this] { quit = true; }});
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& sent : events.sent) names.push_back(sent.event);
    return names;
  }
};

TEST_F(TrayMenuTest, StartLanguageFollowsThePreferences) {
  struct Case {
    std::optional<std::string> language;  // none: no state registered
    TrayTexts expected;
  };
  // A language other than the two offered, here "fr", falls back to Chinese, and so does a missing
  // state.
  const Case cases[] = {
      {"en", tray_first_texts},  // item 6 offers both languages until the first switch
      {"zh-CN", tray_chinese_texts},
      {"fr", tray_chinese_texts},
      {std::nullopt, tray_chinese_texts},
  };
  for (const Case& c : cases) {
    // Dropping the previous state lets the last case run with none. Each case also gets a new view
    // that starts from tray_first_texts, so the Chinese results show that the texts were really
    // replaced.
    state.reset();
    if (c.language) make_state(WidgetPreferences{false, true, false, *c.language});
    FakeMenuView fresh;
    menu().apply_start_language(fresh);
    EXPECT_EQ(fresh.texts, texts_of(c.expected)) << c.language.value_or("no state");
  }
}

// Switches from "en" to "zh-CN" and back. The second switch ends at tray_english_texts, not at
// tray_first_texts: once a switch has happened, item 6 (index 5) offers Chinese alone.
TEST_F(TrayMenuTest, LanguageSwitchesBackAndForthAndTellsThePage) {
  make_state(WidgetPreferences{false, true, false, "en"});
  TrayMenu tray = menu();
  tray.apply_start_language(view);
  tray.add_view(view);

  // The menus change once the change is stored, back on the event loop.
  tray.on_item("language", view);
  ASSERT_TRUE(loop.run_next());
  EXPECT_EQ(view.texts, texts_of(tray_chinese_texts));
  EXPECT_EQ(state->preferences.copy()->language, "zh-CN");
  EXPECT_EQ(load_preferences(folder / "preferences.json").language, "zh-CN");
  // One switch tells the page once, and the payload carries the whole preferences, including the
  // fields that did not change.
  ASSERT_EQ(events.sent.size(), 1u);
  EXPECT_EQ(events.sent[0].event, "preferences-changed");
  EXPECT_EQ(events.sent[0].payload, R"({"locked":false,"alwaysOnTop":true,"stayExpanded":false,"language":"zh-CN"})");

  tray.on_item("language", view);
  ASSERT_TRUE(loop.run_next());
  EXPECT_EQ(view.texts, texts_of(tray_english_texts));
  EXPECT_EQ(view.texts[5], "切换到中文");
  EXPECT_EQ(load_preferences(folder / "preferences.json").language, "en");
  EXPECT_EQ(events.sent.size(), 2u);
}

TEST_F(TrayMenuTest, AFailedWriteStillSwitchesMemoryMenuAndPage) {
  // A file where the folder should be: every write fails.
  std::ofstream(folder / "blocked") << "file";
  // A path that runs through a regular file cannot be created even by root, whereas a folder
  // without write permission would not stop root.
  state =
      std::make_unique<AppState>(WidgetPreferences{}, folder / "blocked" / "preferences.json", ApiKeySettings{},
                                 folder / "blocked" / "api-key-profiles.json", nullptr, nullptr, runtime.blocking());
  TrayMenu tray = menu();
  tray.add_view(view);
  tray.on_item("language", view);
  ASSERT_TRUE(loop.run_next());
  EXPECT_EQ(state->preferences.copy()->language, "en");
  EXPECT_EQ(view.texts, texts_of(tray_english_texts));
  EXPECT_EQ(event_names(), std::vector<std::string>{"preferences-changed"});
}

TEST_F(TrayMenuTest, ShowHideTogglesAndShowsWhenVisibilityIsUnknown) {
  make_state({});
  TrayMenu tray = menu();
  tray.on_item("show", view);
  EXPECT_EQ(shell_window.requests, std::vector<std::string>{"hide"});
  tray.on_item("show", view);
  EXPECT_EQ(shell_window.requests, (std::vector<std::string>{"hide", "show", "focus"}));
  shell_window.requests.clear();
  // The window is visible again after the second click, so a plain toggle would hide it now; the
  // failed question must lead to show and focus.
  shell_window.visibility_unknown = true;
  tray.on_item("show", view);
  EXPECT_EQ(shell_window.requests, (std::vector<std::string>{"show", "focus"}));
  shell_window.exists = false;
  shell_window.requests.clear();
  tray.on_item("show", view);
  EXPECT_TRUE(shell_window.requests.empty());
}

TEST_F(TrayMenuTest, ItemsThatOnlyTellThePage) {
  make_state({});
  TrayMenu tray = menu();
  shell_window.visible = false;
  tray.on_item("change-key", view);
  EXPECT_EQ(shell_window.requests, (std::vector<std::string>{"show", "focus"}));
  tray.on_item("refresh", view);
  // Ids are matched exactly, case included: this click and the next add no event, so four clicks
  // leave two names in the list below.
  tray.on_item("no-such-item", view);
  tray.on_item("Refresh", view);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"manage-api-keys-requested", "refresh-requested"}));
  // The page hears of key management even when there is no window.
  shell_window.exists = false;
  tray.on_item("change-key", view);
  EXPECT_EQ(events.sent.back().event, "manage-api-keys-requested");
  EXPECT_EQ(events.sent.back().payload, "null");
  EXPECT_FALSE(quit);
  tray.on_item("quit", view);
  EXPECT_TRUE(quit);
}

TEST_F(TrayMenuTest, UnlockReleasesTheWindowWritesAndTellsThePageEvenWhenUnlocked) {
  make_state(WidgetPreferences{false, true, false, "en"});
  // The preferences already say unlocked while the window still ignores the pointer, so the
  // release must not depend on the stored flag.
  windows.window.ignoring_pointer = true;
  // The menu is a temporary that ends with this statement, while the write may still be running;
  // the rest of the item's work must not need it.
  menu().on_item("unlock", view);
  EXPECT_FALSE(windows.window.ignoring_pointer) << "the window waited for the disk";
  // The page hears of it once the file holds it.
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_TRUE(std::filesystem::exists(folder / "preferences.json"));
  EXPECT_FALSE(load_preferences(folder / "preferences.json").locked);
  ASSERT_EQ(event_names(), std::vector<std::string>{"preferences-changed"});
  EXPECT_EQ(events.sent[0].payload, R"({"locked":false,"alwaysOnTop":true,"stayExpanded":false,"language":"en"})");

  // The second round starts locked, with the other fields set differently from the first, and only
  // locked may change. wait_for counts events from the start of the test, hence 2 below.
  make_state(WidgetPreferences{true, false, true, "zh-CN"});
  menu().on_item("unlock", view);
  ASSERT_TRUE(events.wait_for(2));
  EXPECT_FALSE(state->preferences.copy()->locked);
  EXPECT_EQ(events.sent.back().payload,
            R"({"locked":false,"alwaysOnTop":false,"stayExpanded":true,"language":"zh-CN"})");
}

// The command line runs items without a menu: the same rules, and the items
// that would change the menu are refused rather than run half.
TEST_F(TrayMenuTest, ItemsRunWithoutAMenuFollowTheSameRules) {
  make_state(WidgetPreferences{true, true, false, "en"});
  windows.window.ignoring_pointer = true;
  TrayMenu tray = menu();
  EXPECT_TRUE(tray.run_item("unlock"));
  EXPECT_FALSE(windows.window.ignoring_pointer);
  // The unlock event comes after the write, while refresh is checked below without a wait. Waiting
  // here fixes the order in which the two names are compared.
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_FALSE(load_preferences(folder / "preferences.json").locked);
  EXPECT_TRUE(tray.run_item("show"));
  EXPECT_EQ(shell_window.requests, std::vector<std::string>{"hide"});
  EXPECT_TRUE(tray.run_item("refresh"));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"preferences-changed", "refresh-requested"}));

  for (const char* id : {"language", "autostart", "no-such-item"}) {
    EXPECT_FALSE(tray.run_item(id)) << id;
  }
  EXPECT_EQ(state->preferences.copy()->language, "en");
  EXPECT_FALSE(autostart.registered);
  // Still the two events of unlock and refresh: the three refused ids sent none.
  EXPECT_EQ(events.sent.size(), 2u);
  EXPECT_FALSE(quit);
  EXPECT_TRUE(tray.run_item("quit"));
  EXPECT_TRUE(quit);
}

// No make_state here, so the menu holds a null state. The whole captured text is compared, so any
// other output to stderr during the click fails the test too.
TEST_F(TrayMenuTest, DeactivationWithoutStateIsReportedAndSendsNothing) {
  TrayMenu tray = menu();
  ::testing::internal::CaptureStderr();
  tray.on_item("disconnect", view);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "API Key deactivation failed\n");
  EXPECT_TRUE(events.sent.empty());
}

TEST_F(TrayMenuTest, DeactivationTellsThePage) {
  // Default key settings have no active profile, so the page is told even when there was no key to
  // deactivate.
  make_state({});
  menu().on_item("disconnect", view);
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(event_names(), std::vector<std::string>{"api-key-disconnected"});
}

TEST_F(TrayMenuTest, StartAtLoginFollowsTheRegistrar) {
  make_state({});
  TrayMenu tray = menu();
  tray.add_view(view);
  EXPECT_FALSE(tray.autostart_checked_at_start());
  // The entry is written off the event loop; the mark follows on it.
  tray.on_item("autostart", view);
  ASSERT_TRUE(loop.run_next());
  EXPECT_TRUE(autostart.registered);
  EXPECT_EQ(view.checked, true);
  EXPECT_TRUE(tray.autostart_checked_at_start());
  tray.on_item("autostart", view);
  ASSERT_TRUE(loop.run_next());
  EXPECT_FALSE(autostart.registered);
  EXPECT_EQ(view.checked, false);

  // A question that fails counts as "not registered": the click registers.
  autostart.question_fails = true;
  EXPECT_FALSE(tray.autostart_checked_at_start());
  tray.on_item("autostart", view);
  ASSERT_TRUE(loop.run_next());
  EXPECT_TRUE(autostart.registered);
  EXPECT_EQ(view.checked, true);

  autostart.question_fails = false;
  autostart.change_fails = true;
  // The program is registered at this point, so the click tries to unregister it and is refused.
  // Clearing the mark first shows whether the tray set it at all, since setting it to its earlier
  // value would otherwise look the same.
  view.checked.reset();
  ::testing::internal::CaptureStderr();
  tray.on_item("autostart", view);
  // A failure also comes back through the loop, so the captured text is read only after this turn.
  ASSERT_TRUE(loop.run_next());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "autostart update failed\n");
  EXPECT_FALSE(view.checked.has_value());
  EXPECT_TRUE(autostart.registered);
}

// The tray's menu and the widget's own are two views of the same items: a
// click on either changes the texts and the check mark on both, and a view
// that has gone hears nothing.
TEST_F(TrayMenuTest, EveryAddedViewFollowsAClickOnAnyOfThem) {
  make_state(WidgetPreferences{});
  TrayMenu rules = menu();
  FakeMenuView widget_view;
  rules.apply_start_language(view);
  rules.apply_start_language(widget_view);
  rules.add_view(view);
  rules.add_view(widget_view);
  rules.add_view(widget_view);  // once is enough

  // The default preferences are in Chinese, so this first click leads to English and the later one
  // back to Chinese.
  rules.on_item("language", widget_view);
  ASSERT_TRUE(loop.run_next());
  EXPECT_EQ(view.texts, texts_of(tray_english_texts));
  EXPECT_EQ(widget_view.texts, texts_of(tray_english_texts));
  rules.on_item("autostart", view);
  ASSERT_TRUE(loop.run_next());
  EXPECT_EQ(view.checked, std::optional<bool>(true));
  EXPECT_EQ(widget_view.checked, std::optional<bool>(true));

  // From here the two views part: the next switch turns view to Chinese, while widget_view keeps
  // the English texts it had when it was removed.
  rules.remove_view(widget_view);
  rules.on_item("language", view);
  ASSERT_TRUE(loop.run_next());
  EXPECT_EQ(view.texts, texts_of(tray_chinese_texts));
  EXPECT_EQ(widget_view.texts, texts_of(tray_english_texts));
}

}  // namespace
}  // namespace velaro
