/*
 * Turns a scale factor into whole pixel sizes, working in double until the last step so that the
 * border is added before the limit applies.
 */
#include "widget/widget_metrics.hpp"

#include <cmath>

namespace velaro {
namespace {

constexpr double largest_unsigned = 4294967295.0;

// NaN fails the comparison too and so gives 1.
double at_least_one(double value) { return value >= 1.0 ? value : 1.0; }

std::uint32_t to_unsigned(double value) {
  // Casting a double beyond the target's range is undefined, so the limit comes first.
  if (value >= largest_unsigned) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

double scaled(double logical, double scale) { return at_least_one(std::round(logical * scale)); }

}  // namespace

WidgetMetrics widget_metrics(double scale) {
  WidgetMetrics metrics;
  metrics.margin = to_unsigned(scaled(4.0, scale));
  const double border = 2.0 * static_cast<double>(metrics.margin);
  // At scale 1 the margin is 4, which makes this 80 + 8 = 88 and the card 320 + 8 = 328.
  metrics.orb_size = to_unsigned(scaled(80.0, scale) + border);
  metrics.card_size = to_unsigned(scaled(320.0, scale) + border);
  metrics.snap_distance = to_unsigned(scaled(24.0, scale));
  return metrics;
}

}  // namespace velaro
