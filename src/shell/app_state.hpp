#pragma once
// The one process-wide state. Every member is guarded on its own; plain locks
// are held only to copy a value in or out.

#include <filesystem>

#include "profiles/models.hpp"
#include "support/guarded.hpp"
#include "widget/geometry_types.hpp"

namespace velaro {

struct AppState {
  AppState(WidgetPreferences loaded_preferences, std::filesystem::path preferences_file,
           ApiKeySettings loaded_key_settings, std::filesystem::path key_settings_file)
      : preferences(std::move(loaded_preferences)),
        preferences_path(std::move(preferences_file)),
        key_settings(std::move(loaded_key_settings)),
        key_settings_path(std::move(key_settings_file)) {}

  Guarded<WidgetPreferences> preferences;
  const std::filesystem::path preferences_path;
  Guarded<ApiKeySettings> key_settings;
  const std::filesystem::path key_settings_path;
  Guarded<std::optional<WidgetGeometryState>> widget_geometry;
  Guarded<std::optional<WidgetMode>> drag_mode;
};

}  // namespace velaro
