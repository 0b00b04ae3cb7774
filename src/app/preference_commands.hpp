#pragma once
// Reading and replacing the widget preferences. The file is written before
// memory changes, so a refused write leaves both as they were.

#include "profiles/models.hpp"
#include "app/app_state.hpp"
#include "support/result.hpp"

namespace velaro {

// A copy of the in-memory preferences, or "settings unavailable".
Result<WidgetPreferences> get_preferences(AppState& state);

// Normalizes, writes `preferences.json`, then replaces memory. Nothing reaches
// the window or the tray: a changed lock or always-on-top sent this way takes
// effect at the next start.
Status set_preferences(WidgetPreferences preferences, AppState& state);

// Replaces the in-memory preferences, or "settings unavailable".
Status remember_preferences(AppState& state, const WidgetPreferences& preferences);

}  // namespace velaro
