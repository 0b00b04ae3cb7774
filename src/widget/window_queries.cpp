/*
 * Wraps the shell's window calls so that a refusal becomes one of the widget's own messages. The
 * combined read chains the lookup and the queries, then adds the metrics for the scale it found;
 * the setters carry a rectangle or a corner back to the window.
 */
#include "widget/window_queries.hpp"

namespace velaro {

Result<WidgetWindow*> find_widget_window(WindowHost& host) {
  WidgetWindow* window = host.find_window(widget_window_label);
  if (window == nullptr) return fail("widget window missing");
  return window;
}

Result<MonitorAndScale> monitor_and_scale(WidgetWindow& window) {
  const auto monitor = window.current_monitor();
  if (!monitor) return fail("failed to read monitor");
  // Having no monitor is not a failure: the result is empty with scale 1.0, so metrics can still
  // be computed.
  if (!monitor->has_value()) return MonitorAndScale{};
  return MonitorAndScale{*monitor, (*monitor)->scale_factor};
}

Result<WidgetRect> current_widget_rect(WidgetWindow& window) {
  const auto position = window.outer_position();
  if (!position) return fail("failed to read widget position");
  const auto size = window.outer_size();
  if (!size) return fail("failed to read widget size");
  return WidgetRect{position->x, position->y, size->width, size->height};
}

Status set_widget_rect(WidgetWindow& window, const WidgetRect& rect) {
  // Going through set_widget_position gives a refused move the same message from both setters.
  if (auto moved = set_widget_position(window, rect.position()); !moved) return moved;
  if (!window.set_outer_size(rect.size())) return fail("failed to resize widget");
  return done();
}

Status set_widget_position(WidgetWindow& window, PhysicalPosition position) {
  if (!window.set_outer_position(position)) return fail("failed to position widget");
  return done();
}

Result<WindowReading> read_widget_window(WindowHost& host) {
  auto window = find_widget_window(host);
  // The helper's text is passed on unchanged, here and for the two queries below.
  if (!window) return fail(window.error());
  auto rect = current_widget_rect(**window);
  if (!rect) return fail(rect.error());
  auto monitor = monitor_and_scale(**window);
  if (!monitor) return fail(monitor.error());
  return WindowReading{*window, *rect, monitor->monitor, widget_metrics(monitor->scale)};
}

}  // namespace velaro
