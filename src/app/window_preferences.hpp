#pragma once
// The two preferences that act on the window: the click-through lock and
// always-on-top. After every successful change memory, `preferences.json` and
// the window agree; when the window refuses, the file is put back.

#include "app/event_sink.hpp"
#include "profiles/models.hpp"
#include "app/app_state.hpp"
#include "support/result.hpp"
#include "widget/widget_window.hpp"

namespace velaro {

// Makes the window ignore the pointer (locked) or receive it again:
// "widget window missing", "failed to toggle click-through".
Status apply_lock(WindowHost& host, bool locked);

// Stores and applies `locked`; gives the new preferences. Sends no event: the
// page cannot be reached while locked, the tray unlocks.
Result<WidgetPreferences> set_widget_locked(bool locked, WindowHost& host, AppState& state);

// Stores and applies `alwaysOnTop`, then announces the new preferences with
// "preferences-changed".
Result<WidgetPreferences> set_widget_always_on_top(bool always_on_top, WindowHost& host, EventSink& events,
                                                   AppState& state);

// At start-up: the stored lock (only when set) and always-on-top reach the
// window; failures leave the window as configured and the file untouched.
void apply_stored_window_preferences(WindowHost& host, const WidgetPreferences& loaded);

}  // namespace velaro
