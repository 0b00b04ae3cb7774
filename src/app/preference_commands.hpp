#pragma once
// Reading and replacing the widget preferences. The file is written before
// memory changes, so a refused write leaves both as they were. Writing syncs
// the file, so it runs on the blocking pool, one change at a time in the order
// asked (the state's preferences writer lock).

#include <functional>
#include <memory>
#include <optional>

#include "app/app_state.hpp"
#include "profiles/models.hpp"
#include "support/async_lock.hpp"
#include "support/async_runtime.hpp"
#include "support/result.hpp"

namespace velaro {

// A copy of the in-memory preferences, or "settings unavailable".
Result<WidgetPreferences> get_preferences(AppState& state);

// Edits the preferences in place; the result is normalized afterwards.
using PreferencesChange = std::function<void(WidgetPreferences&)>;

// A change the file holds and memory does not yet. Holding it holds the
// writer lock: the next change starts once the last copy is dropped.
struct WrittenPreferences {
  AsyncLockGuard held;
  WidgetPreferences previous;
  WidgetPreferences next;
};

// Under the writer lock: applies `change` to the preferences as they are now
// and writes `preferences.json`. Memory is left alone, for the caller to
// commit with remember_preferences (or to undo with restore_preferences_file).
Task<Result<std::shared_ptr<WrittenPreferences>>> write_preferences(AppState& state, PreferencesChange change);

// Puts the file back as it was before `written`, still under its lock. A
// failure here cannot be told any better than the one that led to it.
Task<Status> restore_preferences_file(AppState& state, std::shared_ptr<WrittenPreferences> written);

// write_preferences, then memory takes the change: gives the new preferences.
Task<Result<WidgetPreferences>> change_preferences(AppState& state, PreferencesChange change);

// A change that takes effect whatever the disk says (the tray's unlock and
// language switch): memory took it; `written` tells whether the file did.
struct AppliedPreferences {
  WidgetPreferences preferences;
  Status written;
};

// Under the writer lock: memory takes `change` at once, then the file follows.
Task<Result<AppliedPreferences>> apply_preferences_change(AppState& state, PreferencesChange change);

// Starts a preference change at once, so that changes asked one after another
// take the writer lock in that order (a task handed to the workers might
// start after one asked later). `done` gets the result, or none when the
// task ended abnormally, on a blocking-pool thread.
template <class T>
void start_preference_change(AppState& state, Task<T> change, std::function<void(std::optional<T>)> done) {
  spawn_on(state.preference_changes, std::move(change), std::move(done));
}

// Normalizes and stores the page's preferences. Nothing reaches the window or
// the tray: a changed lock or always-on-top sent this way takes effect at the
// next start.
Task<Status> set_preferences(WidgetPreferences preferences, AppState& state);

// Replaces the in-memory preferences and tells on_preferences, or "settings unavailable".
Status remember_preferences(AppState& state, const WidgetPreferences& preferences);

}  // namespace velaro
