#pragma once
// The widget window's queries and requests, with the messages the commands
// answer when the shell refuses one.

#include <optional>

#include "support/result.hpp"
#include "widget/geometry_types.hpp"
#include "widget/widget_metrics.hpp"
#include "widget/widget_window.hpp"

namespace velaro {

// "widget window missing" when the shell has no window labelled "widget".
Result<WidgetWindow*> find_widget_window(WindowHost& host);

struct MonitorAndScale {
  std::optional<Monitor> monitor;
  // The monitor's scale factor; 1.0 when no monitor is known.
  double scale = 1.0;
};

// "failed to read monitor".
Result<MonitorAndScale> monitor_and_scale(WidgetWindow& window);

// Position first, then size: "failed to read widget position",
// "failed to read widget size".
Result<WidgetRect> current_widget_rect(WidgetWindow& window);

// What the window operations read before deciding anything: the window, its
// rectangle and its monitor, in that order; the first failure's message.
struct WindowReading {
  WidgetWindow* window = nullptr;
  WidgetRect rect;
  std::optional<Monitor> monitor;
  WidgetMetrics metrics;
};
Result<WindowReading> read_widget_window(WindowHost& host);

// Moves, then resizes: "failed to position widget" (the size is then left
// alone), "failed to resize widget" (the window has already moved).
Status set_widget_rect(WidgetWindow& window, const WidgetRect& rect);

// Only moves: "failed to position widget".
Status set_widget_position(WidgetWindow& window, PhysicalPosition position);

}  // namespace velaro
