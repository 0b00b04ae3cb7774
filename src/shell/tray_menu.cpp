/*
 * Carries out the tray menu's clicks. on_item handles the two items that change the menus
 * themselves and passes the others to run_item. Window requests and events go out on the calling
 * thread, while slow work leaves it: key deactivation runs on the runtime, preference changes go
 * through store_preferences, and autostart changes run on a strand of the blocking pool. Results
 * that alter the menus are posted back to the event loop. The list of views has no lock, so
 * add_view and remove_view belong on that thread too.
 */
#include "shell/tray_menu.hpp"

#include <algorithm>

#include <asio/post.hpp>

#include "app/app_state.hpp"
#include "app/key_profiles.hpp"
#include "app/window_preferences.hpp"
#include "support/diagnostics.hpp"
#include "support/failure_log.hpp"

namespace velaro {
namespace {

constexpr std::string_view default_tray_language = "zh-CN";
constexpr std::string_view widget_not_shown = "widget not shown";
constexpr std::string_view widget_not_hidden = "widget not hidden";
constexpr std::string_view widget_not_focused = "widget not focused";

// Any language other than "en" gets the Chinese texts, so an unknown stored value still gives a
// complete menu.
const TrayTexts& texts_for(std::string_view language) {
  return language == "en" ? tray_english_texts : tray_chinese_texts;
}

void set_all_texts(TrayMenuView& view, const TrayTexts& texts) {
  for (std::size_t item = 0; item < tray_item_count; ++item) {
    // One item that fails does not stop the rest from getting their texts.
    log_if_failed("tray item text not set", view.set_text(item, texts[item]));
  }
}

void emit_to_widget(EventSink& events, std::string_view event, const OrderedJson& payload = nullptr) {
  log_if_failed(event_not_delivered, events.emit(event, payload));
}

}  // namespace

void show_and_focus(ShellWindowHost& host, std::string_view label) {
  ShellWindow* window = host.find_shell_window(label);
  if (!window) return;
  log_if_failed(widget_not_shown, window->show());
  log_if_failed(widget_not_focused, window->focus());
}

TrayMenu::TrayMenu(TrayContext context) : context_(std::move(context)) {
  // Reads context_ and not the parameter, which has been moved from by now. Without a runtime the
  // strand stays empty and toggle_autostart does nothing.
  if (context_.runtime) autostart_changes_.emplace(asio::make_strand(context_.runtime->blocking()));
}

bool TrayMenu::autostart_checked_at_start() {
  const auto registered = context_.autostart.is_registered();
  return registered.ok() && *registered;
}

void TrayMenu::apply_start_language(TrayMenuView& view) {
  // The default stands when there is no state or its preferences cannot be copied, so the menu
  // then turns Chinese.
  std::string language(default_tray_language);
  if (context_.state) {
    if (auto copy = context_.state->preferences.copy()) language = copy->language;
  }
  // In English the first texts stay: item 6 offers both languages until the first switch.
  if (language != "en") set_all_texts(view, tray_chinese_texts);
}

// Adding the same view twice keeps one entry. The pointers are not owned, so a view must be
// removed before it is destroyed.
void TrayMenu::add_view(TrayMenuView& view) {
  if (std::find(views_.begin(), views_.end(), &view) == views_.end()) views_.push_back(&view);
}

void TrayMenu::remove_view(TrayMenuView& view) { std::erase(views_, &view); }

// The clicked view is not used: changes go to the views registered with add_view, so a view that
// was never added keeps its old texts and check mark.
void TrayMenu::on_item(std::string_view id, TrayMenuView&) {
  if (id == "language") {
    switch_language();
  } else if (id == "autostart") {
    toggle_autostart();
  } else {
    (void)run_item(id);
  }
}

// True means the id was known, not that the action worked: "disconnect" without a state writes a
// diagnostic and still returns true.
bool TrayMenu::run_item(std::string_view id) {
  if (id == "show") {
    toggle_visibility();
  } else if (id == "refresh") {
    emit_to_widget(context_.events, refresh_requested_event);
  } else if (id == "change-key") {
    show_and_focus(context_.shell_windows, widget_window_label);
    emit_to_widget(context_.events, manage_api_keys_requested_event);
  } else if (id == "disconnect") {
    deactivate_current_key();
  } else if (id == "unlock") {
    unlock();
  } else if (id == "quit") {
    if (context_.quit) context_.quit();
  } else {
    return false;
  }
  return true;
}

void TrayMenu::toggle_visibility() {
  ShellWindow* window = context_.shell_windows.find_shell_window(widget_window_label);
  if (!window) return;
  const auto visible = window->is_visible();
  // A failed visibility query counts as hidden, so the click then shows the window.
  if (visible.ok() && *visible) {
    log_if_failed(widget_not_hidden, window->hide());
    return;
  }
  log_if_failed(widget_not_shown, window->show());
  log_if_failed(widget_not_focused, window->focus());
}

void TrayMenu::deactivate_current_key() {
  if (!context_.state || !context_.runtime) {
    write_diagnostic("API Key deactivation failed");
    return;
  }
  // The file write may wait on the disk and on another change of the list:
  // the menu answers at once and the page hears of it when it is done.
  EventSink& events = context_.events;
  context_.runtime->spawn<Result<ApiKeySettings>>(deactivate_api_key(*context_.state),
                                                  [&events](std::optional<Result<ApiKeySettings>> outcome) {
                                                    // The outcome has two layers: an empty optional
                                                    // means the task ended abnormally, an error inside
                                                    // means the deactivation failed. Both give the same
                                                    // diagnostic.
                                                    if (outcome && outcome->ok()) {
                                                      emit_to_widget(events, api_key_disconnected_event);
                                                    } else {
                                                      write_diagnostic("API Key deactivation failed");
                                                    }
                                                  });
}

void TrayMenu::unlock() {
  // The window takes the pointer back at once, whatever the disk does.
  log_if_failed("widget not unlocked", apply_lock(context_.windows, false));
  // The second function is empty because no menu text depends on the lock.
  store_preferences([](WidgetPreferences& preferences) { preferences.locked = false; },
                    [](const WidgetPreferences&) {});
}

void TrayMenu::switch_language() {
  store_preferences(
      [](WidgetPreferences& preferences) {
        // The new language is worked out from the preferences being changed, not from what a menu
        // shows, so two quick clicks starting at "en" give "zh-CN" and then "en" again.
        preferences.language = preferences.language == "en" ? std::string(default_tray_language) : std::string("en");
      },
      [this](const WidgetPreferences& preferences) {
        for (TrayMenuView* shown : views_) set_all_texts(*shown, texts_for(preferences.language));
      });
}

void TrayMenu::store_preferences(PreferencesChange change, std::function<void(const WidgetPreferences&)> shown) {
  if (!context_.state) return;
  EventSink& events = context_.events;
  EventLoop& loop = context_.loop;
  // A failed write still leaves the change in memory, the menus and the page:
  // the click did what it said for this session.
  start_preference_change<Result<AppliedPreferences>>(
      *context_.state, apply_preferences_change(*context_.state, std::move(change)),
      [&events, &loop, shown = std::move(shown)](std::optional<Result<AppliedPreferences>> applied) {
        if (!applied || !*applied) return;
        // Copied out because the posted work runs after this callback, and its argument, are gone.
        const WidgetPreferences preferences = (*applied)->preferences;
        emit_to_widget(events, preferences_changed_event, json_of(preferences));
        loop.post([shown, preferences] { shown(preferences); });
      });
}

void TrayMenu::toggle_autostart() {
  if (!autostart_changes_) return;
  // Writing the entry may wait on the disk: the check marks follow once it is done.
  AutostartRegistrar& autostart = context_.autostart;
  EventLoop& loop = context_.loop;
  // The strand runs one change at a time, and each asks for the registration afresh. Two quick
  // clicks while unregistered therefore register and then unregister, where a state read at click
  // time would register twice.
  asio::post(*autostart_changes_, [this, &autostart, &loop] {
    const auto registered = autostart.is_registered();
    // A failed query counts as not registered, so the click then tries to register.
    const bool was_registered = registered.ok() && *registered;
    const Status changed = was_registered ? autostart.unregister_program() : autostart.register_program();
    // now_registered holds only if the change succeeded; after a failure the check marks are left
    // alone.
    loop.post([this, changed_ok = changed.ok(), now_registered = !was_registered] {
      if (!changed_ok) {
        write_diagnostic("autostart update failed");
        return;
      }
      for (TrayMenuView* shown : views_) shown->set_autostart_checked(now_registered);
    });
  });
}

}  // namespace velaro
