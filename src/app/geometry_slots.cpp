/*
 * Passes the widget's geometry and drag mode through lockable slots in the shared state, so that
 * callers see a plain optional and a broken lock costs no more than a log line on writes.
 */
#include "app/geometry_slots.hpp"

#include <utility>

#include "support/failure_log.hpp"

namespace velaro {
namespace {

constexpr std::string_view broken_slot = "the slot's lock is broken";

}  // namespace

std::optional<WidgetGeometryState> read_geometry(AppState& state) {
  return state.widget_geometry.copy().value_or(std::nullopt);
}

void store_geometry(AppState& state, const WidgetGeometryState& geometry) {
  if (!state.widget_geometry.replace(geometry)) log_failure("widget geometry not stored", broken_slot);
}

void store_drag_mode(AppState& state, WidgetMode mode) {
  if (!state.drag_mode.replace(mode)) log_failure("drag mode not stored", broken_slot);
}

std::optional<WidgetMode> take_drag_mode(AppState& state) {
  // Reading and emptying happen under one lock, so two takers cannot both get the same mode.
  return state.drag_mode.with([](std::optional<WidgetMode>& slot) { return std::exchange(slot, std::nullopt); })
      .value_or(std::nullopt);
}

}  // namespace velaro
