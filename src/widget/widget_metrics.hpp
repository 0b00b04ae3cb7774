#pragma once
// The widget's sizes for the scale factor of the monitor it is on.

#include <cstdint>

namespace velaro {

struct WidgetMetrics {
  // The transparent border around the visible face, on every side.
  std::uint32_t margin = 0;
  // Sides of the square window, border included.
  std::uint32_t orb_size = 0;
  std::uint32_t card_size = 0;
  // How close the face must come to a monitor edge to be held there.
  std::uint32_t snap_distance = 0;

  bool operator==(const WidgetMetrics&) const = default;
};

// Each quantity is rounded half away from zero, raised to at least 1 and then
// limited to the unsigned 32-bit range; the orb and card sides add the border
// twice after that. A scale that is not a number counts as the smallest.
WidgetMetrics widget_metrics(double scale);

}  // namespace velaro
