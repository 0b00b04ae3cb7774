#pragma once
// The widget's two slots in the shared state. A broken slot lock never stops
// a window operation: the slot then reads as empty and writes are skipped.

#include <optional>

#include "app/app_state.hpp"
#include "widget/geometry_types.hpp"

namespace velaro {

std::optional<WidgetGeometryState> read_geometry(AppState& state);
void store_geometry(AppState& state, const WidgetGeometryState& geometry);

// Replaces the remembered state only when there is one; false otherwise.
template <class Update>
bool update_geometry(AppState& state, Update&& update) {
  const auto updated = state.widget_geometry.with([&](std::optional<WidgetGeometryState>& slot) {
    if (!slot) return false;
    update(*slot);
    return true;
  });
  return updated.value_or(false);
}

void store_drag_mode(AppState& state, WidgetMode mode);
// Empties the slot and gives what it held.
std::optional<WidgetMode> take_drag_mode(AppState& state);

}  // namespace velaro
