#pragma once
// The two preferences that act on the window: the click-through lock and
// always-on-top. After every successful change memory, `preferences.json` and
// the window agree; when the window refuses, the file is put back.

#include <functional>

#include "app/app_state.hpp"
#include "app/event_sink.hpp"
#include "profiles/models.hpp"
#include "support/async_runtime.hpp"
#include "support/event_loop.hpp"
#include "support/result.hpp"
#include "widget/widget_window.hpp"

namespace velaro {

// Makes the window ignore the pointer (locked) or receive it again:
// "widget window missing", "failed to toggle click-through".
Status apply_lock(WindowHost& host, bool locked);

// Where a change of a window preference runs: the file is written on the
// blocking pool (it syncs), the window is asked on the event loop, which is
// the thread the calls below are made on and the one their answers come to.
struct WindowPreferenceContext {
  AppState& state;
  AsyncRuntime& runtime;
  EventLoop& loop;
  WindowHost& host;
};

using PreferencesReply = std::function<void(const Result<WidgetPreferences>&)>;

// Stores and applies `locked`; `reply` gets the new preferences. Sends no
// event: the page cannot be reached while locked, the tray unlocks.
void set_widget_locked(bool locked, const WindowPreferenceContext& context, PreferencesReply reply);

// Stores and applies `alwaysOnTop`, then announces the new preferences with
// "preferences-changed"; `reply` gets them.
void set_widget_always_on_top(bool always_on_top, const WindowPreferenceContext& context, EventSink& events,
                              PreferencesReply reply);

// At start-up: the stored lock (only when set) and always-on-top reach the
// window; failures leave the window as configured and the file untouched.
void apply_stored_window_preferences(WindowHost& host, const WidgetPreferences& loaded);

}  // namespace velaro
