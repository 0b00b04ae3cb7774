#include "app/widget_drag.hpp"

#include "app/geometry_slots.hpp"
#include "widget/widget_layout.hpp"
#include "widget/widget_metrics.hpp"
#include "widget/window_queries.hpp"

namespace velaro {
namespace {

WidgetMode mode_from_window(AppState& state, const WidgetRect& rect, const WidgetMetrics& metrics) {
  return infer_widget_mode(read_geometry(state), rect.size(), metrics);
}

}  // namespace

Status begin_widget_drag(WindowHost& host, AppState& state) {
  const auto reading = read_widget_window(host);
  if (!reading) return fail(reading.error());
  const WidgetMetrics& metrics = reading->metrics;
  store_drag_mode(state, mode_from_window(state, reading->rect, metrics));
  return done();
}

Status finish_widget_drag(WindowHost& host, AppState& state) {
  const auto reading = read_widget_window(host);
  if (!reading) return fail(reading.error());
  if (!reading->monitor) return done();

  const ScreenArea& monitor = reading->monitor->bounds;
  const WidgetMetrics& metrics = reading->metrics;
  const auto noted = take_drag_mode(state);
  const WidgetMode mode = noted ? *noted : mode_from_window(state, reading->rect, metrics);

  if (mode == WidgetMode::Collapsed) {
    const WidgetPlan plan = plan_orb_drop(reading->rect.position(), monitor, metrics);
    // Only the corner moves: the window is already the orb's size.
    if (auto moved = set_widget_position(*reading->window, plan.target.position()); !moved) return moved;
    store_geometry(state, plan.state);
    return done();
  }

  // A press on the card that never moved it is a click: the card stays where
  // it opened, so the orb still closes back into its own place.
  const auto remembered = read_geometry(state);
  if (remembered && remembered->expanded_rect && remembered->expanded_rect->position() == reading->rect.position()) {
    return done();
  }
  const PhysicalPosition card = plan_card_drop(reading->rect.position(), monitor, metrics);
  if (auto moved = set_widget_position(*reading->window, card); !moved) return moved;
  // With nothing remembered there is no orb place to mark as stale; the next
  // collapse starts from the window's corner anyway.
  update_geometry(state, [&](WidgetGeometryState& geometry) { record_card_drag(geometry, card, metrics); });
  return done();
}

}  // namespace velaro
