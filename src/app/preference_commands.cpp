#include "app/preference_commands.hpp"

#include <utility>

#include "profiles/settings_files.hpp"

namespace velaro {
namespace {

Failure settings_unavailable() { return fail("settings unavailable"); }

}  // namespace

Result<WidgetPreferences> get_preferences(AppState& state) {
  auto copy = state.preferences.copy();
  if (!copy) return settings_unavailable();
  return std::move(*copy);
}

Status set_preferences(WidgetPreferences preferences, AppState& state) {
  const WidgetPreferences normalized = std::move(preferences).normalized();
  if (auto written = persist_preferences(state.preferences_path, normalized); !written) return written;
  return remember_preferences(state, normalized);
}

Status remember_preferences(AppState& state, const WidgetPreferences& preferences) {
  if (!state.preferences.replace(preferences)) return settings_unavailable();
  if (state.on_preferences) state.on_preferences(preferences);
  return done();
}

}  // namespace velaro
