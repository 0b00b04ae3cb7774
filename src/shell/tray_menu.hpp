#pragma once
// The tray menu's rules, apart from the tray toolkit: its eight items, their
// texts in both languages, and what each click does.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include "app/event_sink.hpp"
#include "app/preference_commands.hpp"
#include "shell/autostart_registrar.hpp"
#include "shell/shell_window.hpp"
#include "support/async_runtime.hpp"
#include "support/event_loop.hpp"
#include "widget/widget_window.hpp"

namespace velaro {

struct AppState;

inline constexpr std::size_t tray_item_count = 8;
inline constexpr std::size_t autostart_item = 6;

using TrayTexts = std::array<std::string_view, tray_item_count>;

// Item ids in menu order; item 7 ("autostart") is the only check item.
inline constexpr TrayTexts tray_item_ids = {"show",   "refresh",  "change-key", "disconnect",
                                            "unlock", "language", "autostart",  "quit"};
// The texts items are created with. In English they stay until the first switch.
inline constexpr TrayTexts tray_first_texts = {"Show / Hide",     "Refresh now",
                                               "Manage API Keys", "Deactivate current Key",
                                               "Unlock widget",   "Switch Language / 切换语言",
                                               "Start at login",  "Quit"};
inline constexpr TrayTexts tray_english_texts = {
    "Show / Hide",   "Refresh now", "Manage API Keys", "Deactivate current Key",
    "Unlock widget", "切换到中文",  "Start at login",  "Quit"};
inline constexpr TrayTexts tray_chinese_texts = {"显示 / 隐藏", "立即刷新",          "管理 API Keys", "停用当前 Key",
                                                 "解锁悬浮窗",  "Switch to English", "开机启动",      "退出"};

// What the tray toolkit offers the rules: the items it made, by index.
class TrayMenuView {
 public:
  virtual ~TrayMenuView() = default;
  virtual Status set_text(std::size_t item, std::string_view text) = 0;
  virtual void set_autostart_checked(bool checked) = 0;
};

struct TrayContext {
  AppState* state;  // none while the state is not registered
  // Where the deactivation and the autostart entry's changes run, off the
  // event-loop thread (preference writes run on the state's own queue).
  AsyncRuntime* runtime;
  // The thread the clicks come on; what a finished change shows in the menus
  // is carried back to it.
  EventLoop& loop;
  WindowHost& windows;
  ShellWindowHost& shell_windows;
  EventSink& events;
  AutostartRegistrar& autostart;
  std::function<void()> quit;
};

class TrayMenu {
 public:
  explicit TrayMenu(TrayContext context);

  // Whether item 7 starts checked: a failed question counts as no.
  bool autostart_checked_at_start();
  // Gives the items created with the first texts their language's texts.
  void apply_start_language(TrayMenuView& view);
  // One click on `view`'s item; an unknown id does nothing. The texts and the
  // check mark change on every view added below once the change is stored, a
  // moment later on the event loop.
  void on_item(std::string_view id, TrayMenuView& view);

  // Another menu of the same eight items (the tray's, the widget's own): a
  // language switch or a toggled check mark shows on all of them, whichever
  // was clicked. A view is removed before it goes, so an answer that comes
  // after its menu has gone reaches only the views still there.
  void add_view(TrayMenuView& view);
  void remove_view(TrayMenuView& view);
  // The same action without a menu, for the items that leave the menu alone
  // ("show", "refresh", "change-key", "disconnect", "unlock", "quit"); false
  // for any other id, which is then not run.
  bool run_item(std::string_view id);

 private:
  void toggle_visibility();
  void deactivate_current_key();
  void unlock();
  void switch_language();
  void toggle_autostart();
  // Under the preferences' writer lock: memory takes `change` at once, the
  // file follows off this thread, then the page hears of it and `shown`
  // runs on the event loop with the new preferences.
  void store_preferences(PreferencesChange change, std::function<void(const WidgetPreferences&)> shown);

  TrayContext context_;
  std::vector<TrayMenuView*> views_;
  // The autostart entry changes one click at a time, in the order clicked.
  std::optional<asio::strand<asio::any_io_executor>> autostart_changes_;
};

}  // namespace velaro
