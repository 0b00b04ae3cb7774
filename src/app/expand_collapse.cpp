/*
 * Both ways follow one path: read the widget window, plan the other square from its position and
 * the remembered geometry, store the plan's state, then move the window to the plan's target.
 */
#include "app/expand_collapse.hpp"

#include "app/geometry_slots.hpp"
#include "widget/widget_layout.hpp"
#include "widget/widget_metrics.hpp"
#include "widget/window_queries.hpp"

namespace velaro {
namespace {

// The top left corner stays put. This path stores no geometry, so what was remembered before stays
// as it was.
Status resize_in_place(const WindowReading& reading, std::uint32_t side) {
  return set_widget_rect(*reading.window, {reading.rect.x, reading.rect.y, side, side});
}

}  // namespace

Status expand_widget(WindowHost& host, const std::optional<WorkAreaPayload>& work_area, AppState& state) {
  const auto reading = read_widget_window(host);
  if (!reading) return fail(reading.error());
  if (!reading->monitor) return resize_in_place(*reading, reading->metrics.card_size);

  const ScreenArea& monitor = reading->monitor->bounds;
  // Without a work area from the caller, the card is planned against the whole monitor.
  const ScreenArea card_area = work_area ? work_area->area() : monitor;
  const WidgetPlan plan =
      plan_expand(reading->rect.position(), read_geometry(state), monitor, card_area, reading->metrics);
  store_geometry(state, plan.state);
  return set_widget_rect(*reading->window, plan.target);
}

Status collapse_widget(WindowHost& host, AppState& state) {
  const auto reading = read_widget_window(host);
  if (!reading) return fail(reading.error());
  if (!reading->monitor) return resize_in_place(*reading, reading->metrics.orb_size);

  const WidgetPlan plan =
      plan_collapse(reading->rect.position(), read_geometry(state), reading->monitor->bounds, reading->metrics);
  store_geometry(state, plan.state);
  return set_widget_rect(*reading->window, plan.target);
}

}  // namespace velaro
