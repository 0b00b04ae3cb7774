/*
 * Switches the widget between its card and orb sizes. Both operations take one reading of the
 * window, ask a planning function for a target rectangle and a new geometry state, store the state
 * and then apply the rectangle. When no monitor is known they only resize in place and leave the
 * stored geometry alone.
 */
#include "widget/expand_collapse.hpp"

#include "widget/geometry_slots.hpp"
#include "widget/widget_layout.hpp"
#include "widget/widget_metrics.hpp"
#include "widget/window_queries.hpp"

namespace velaro {
namespace {

// What both operations read before deciding anything.
struct WindowReading {
  WidgetWindow* window = nullptr;
  WidgetRect rect;
  std::optional<Monitor> monitor;
  WidgetMetrics metrics;
};

// The first failing query ends the reading with its own error. A missing monitor is no failure: it
// stays empty for the callers to test.
Result<WindowReading> read_window(WindowHost& host) {
  auto window = find_widget_window(host);
  if (!window) return fail(window.error());
  auto rect = current_widget_rect(**window);
  if (!rect) return fail(rect.error());
  auto monitor = monitor_and_scale(**window);
  if (!monitor) return fail(monitor.error());
  return WindowReading{*window, *rect, monitor->monitor, widget_metrics(monitor->scale)};
}

Status resize_in_place(const WindowReading& reading, std::uint32_t side) {
  return set_widget_rect(*reading.window, {reading.rect.x, reading.rect.y, side, side});
}

}  // namespace

Status expand_widget(WindowHost& host, const std::optional<WorkAreaPayload>& work_area, AppState& state) {
  const auto reading = read_window(host);
  if (!reading) return fail(reading.error());
  if (!reading->monitor) return resize_in_place(*reading, reading->metrics.card_size);

  const ScreenArea& monitor = reading->monitor->bounds;
  // The work area, when given, bounds the card; the monitor's full bounds still go to the plan
  // beside it.
  const ScreenArea card_area = work_area ? work_area->area() : monitor;
  const WidgetPlan plan =
      plan_expand(reading->rect.position(), read_geometry(state), monitor, card_area, reading->metrics);
  // The new state is stored before the window is changed, and remains stored if that change fails.
  store_geometry(state, plan.state);
  return set_widget_rect(*reading->window, plan.target);
}

Status collapse_widget(WindowHost& host, AppState& state) {
  const auto reading = read_window(host);
  if (!reading) return fail(reading.error());
  if (!reading->monitor) return resize_in_place(*reading, reading->metrics.orb_size);

  const WidgetPlan plan =
      plan_collapse(reading->rect.position(), read_geometry(state), reading->monitor->bounds, reading->metrics);
  store_geometry(state, plan.state);
  return set_widget_rect(*reading->window, plan.target);
}

}  // namespace velaro
