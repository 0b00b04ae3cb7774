/*
 * Leaves a window alone when its centre is on some monitor, and otherwise computes a corner on the
 * nearest one. The centre is measured against each monitor's full bounds, while the new corner is
 * clamped to the chosen monitor's work area.
 */
#include "widget/monitor_fit.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "widget/edge_geometry.hpp"
#include "widget/widget_metrics.hpp"

namespace velaro {
namespace {

std::int64_t distance_on_axis(std::int64_t point, std::int64_t start, std::int64_t length) {
  if (point < start) return start - point;
  // The last pixel inside is start + length - 1, so with start 0 and length 1920 the point 1920 is
  // 1 away, not 0.
  if (point >= start + length) return point - (start + length - 1);
  return 0;
}

// Squared distance from the point to the area; zero inside it.
std::int64_t distance_squared(std::int64_t x, std::int64_t y, const ScreenArea& area) {
  const std::int64_t dx = distance_on_axis(x, area.position.x, area.size.width);
  const std::int64_t dy = distance_on_axis(y, area.position.y, area.size.height);
  return dx * dx + dy * dy;
}

}  // namespace

std::optional<PhysicalPosition> place_back_on_a_monitor(PhysicalPosition corner, PhysicalSize window,
                                                        const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return std::nullopt;
  // Widened before the addition, so a corner near the 32-bit limit does not wrap.
  const std::int64_t x = std::int64_t{corner.x} + window.width / 2;
  const std::int64_t y = std::int64_t{corner.y} + window.height / 2;
  const Monitor* nearest = nullptr;
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (const Monitor& monitor : monitors) {
    const std::int64_t distance = distance_squared(x, y, monitor.bounds);
    if (distance == 0) return std::nullopt;
    // On a tie the earlier monitor in the list is kept.
    if (distance < best) {
      best = distance;
      nearest = &monitor;
    }
  }
  // The margin follows the scale of the monitor the window is going to.
  const std::uint32_t margin = widget_metrics(nearest->scale_factor).margin;
  return clamp_position_to_monitor(corner, window, nearest->work_area, margin);
}

}  // namespace velaro
