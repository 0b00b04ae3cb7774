/*
 * Works out where a window may stand on a monitor and moves or classifies positions against those
 * limits. The public functions split a position into x and y and give each to the same axis
 * helpers, so both axes follow the same rules. Clamping and snapping share axis_range, while edge
 * detection measures the face rather than the window.
 */
#include "widget/edge_geometry.hpp"

#include <algorithm>

#include "widget/signed_arithmetic.hpp"

namespace velaro {
namespace {

PositionRange axis_range(std::int32_t area_start, std::uint32_t area_length, std::uint32_t window_length,
                         std::uint32_t margin) {
  // The sums are 64-bit so that they cannot overflow before being held to 32 bits. An area from 0
  // of length 1920, a window of 100 and a margin of 10 give the range -10 to 1830.
  const std::int32_t lower = held_in_range(std::int64_t{area_start} - as_signed(margin));
  const std::int32_t upper =
      held_in_range(std::int64_t{area_start} + as_signed(area_length) - as_signed(window_length) + as_signed(margin));
  // std::clamp needs lower <= upper. An area of length 50 with the same window gives an upper end
  // of -40, raised here to -10.
  return {lower, std::max(lower, upper)};
}

std::int32_t clamp_into(std::int32_t value, PositionRange range) { return std::clamp(value, range.lower, range.upper); }

std::int32_t snap_into(std::int32_t value, PositionRange range, EdgeSnap edge) {
  switch (edge) {
    case EdgeSnap::Start: return range.lower;
    case EdgeSnap::End: return range.upper;
    case EdgeSnap::Free: break;
  }
  return clamp_into(value, range);
}

std::int64_t distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// `start` is the window's position on the axis; the face begins `margin` inside it.
EdgeSnap axis_edge(std::int32_t start, std::uint32_t side, std::int32_t area_start, std::uint32_t area_length,
                   std::uint32_t margin, std::uint32_t snap_distance) {
  // With start 5, side 100 and margin 10 the face spans 15 to 95: it is 15 from an area starting
  // at 0, so a snap distance of 20 makes it Start.
  const std::int64_t face_start = std::int64_t{start} + as_signed(margin);
  const std::int64_t face_end = std::int64_t{start} + as_signed(side) - as_signed(margin);
  const std::int64_t to_start = distance(face_start, area_start);
  const std::int64_t to_end = distance(std::int64_t{area_start} + as_signed(area_length), face_end);
  const std::int64_t near_enough = snap_distance;
  if (to_start > near_enough && to_end > near_enough) return EdgeSnap::Free;
  // At least one edge is near by now, so the nearer of the two is always within reach.
  return to_start > to_end ? EdgeSnap::End : EdgeSnap::Start;
}

}  // namespace

PositionRange horizontal_range(const ScreenArea& area, std::uint32_t window_width, std::uint32_t margin) {
  return axis_range(area.position.x, area.size.width, window_width, margin);
}

PositionRange vertical_range(const ScreenArea& area, std::uint32_t window_height, std::uint32_t margin) {
  return axis_range(area.position.y, area.size.height, window_height, margin);
}

PhysicalPosition clamp_position_to_monitor(PhysicalPosition position, PhysicalSize window, const ScreenArea& monitor,
                                           std::uint32_t margin) {
  return {clamp_into(position.x, horizontal_range(monitor, window.width, margin)),
          clamp_into(position.y, vertical_range(monitor, window.height, margin))};
}

PhysicalPosition snap_position(PhysicalPosition position, PhysicalSize window, EdgePair edges,
                               const ScreenArea& monitor, std::uint32_t margin) {
  // The range depends on the window's size, so an axis held at End shifts when the size changes:
  // on the 1920 area with margin 10, width 100 stands at 1830 and width 300 at 1630.
  return {snap_into(position.x, horizontal_range(monitor, window.width, margin), edges.horizontal),
          snap_into(position.y, vertical_range(monitor, window.height, margin), edges.vertical)};
}

EdgePair detect_edges(PhysicalPosition position, std::uint32_t side, const ScreenArea& monitor, std::uint32_t margin,
                      std::uint32_t snap_distance) {
  return {axis_edge(position.x, side, monitor.position.x, monitor.size.width, margin, snap_distance),
          axis_edge(position.y, side, monitor.position.y, monitor.size.height, margin, snap_distance)};
}

}  // namespace velaro
