#include "app/geometry_slots.hpp"

#include <utility>

namespace velaro {

std::optional<WidgetGeometryState> read_geometry(AppState& state) {
  return state.widget_geometry.copy().value_or(std::nullopt);
}

void store_geometry(AppState& state, const WidgetGeometryState& geometry) {
  (void)state.widget_geometry.replace(geometry);
}

void store_drag_mode(AppState& state, WidgetMode mode) { (void)state.drag_mode.replace(mode); }

std::optional<WidgetMode> take_drag_mode(AppState& state) {
  return state.drag_mode.with([](std::optional<WidgetMode>& slot) { return std::exchange(slot, std::nullopt); })
      .value_or(std::nullopt);
}

}  // namespace velaro
