#pragma once
// Keeping a square window on a monitor and holding it to the monitor's edges.
//
// The window may stand `margin` pixels past each edge: the face is drawn that
// far inside the window, so the face itself then sits flush with the edge.
// Coordinates are 32-bit signed; unsigned sizes are taken as signed, and a
// result beyond the 32-bit range is held at its end.

#include <cstdint>

#include "widget/geometry_types.hpp"

namespace velaro {

struct EdgePair {
  EdgeSnap horizontal = EdgeSnap::Free;
  EdgeSnap vertical = EdgeSnap::Free;

  bool both_free() const { return horizontal == EdgeSnap::Free && vertical == EdgeSnap::Free; }

  bool operator==(const EdgePair&) const = default;
};

// The allowed top-left positions for a window of `window` size on one axis.
// On an area smaller than the face the upper end would fall below the lower
// end; it is then raised to the lower end, so the lower end wins.
struct PositionRange {
  std::int32_t lower = 0;
  std::int32_t upper = 0;
};

PositionRange horizontal_range(const ScreenArea& area, std::uint32_t window_width, std::uint32_t margin);
PositionRange vertical_range(const ScreenArea& area, std::uint32_t window_height, std::uint32_t margin);

PhysicalPosition clamp_position_to_monitor(PhysicalPosition position, PhysicalSize window, const ScreenArea& monitor,
                                           std::uint32_t margin);

// The plain clamp, then each axis held at Start moves to its lower end and each
// axis held at End to its upper end.
PhysicalPosition snap_position(PhysicalPosition position, PhysicalSize window, EdgePair edges,
                               const ScreenArea& monitor, std::uint32_t margin);

// Which edges the face of a `side`-square window at `position` is near. A
// distance equal to `snap_distance` counts as near; when both edges of an axis
// are near, the nearer wins and a tie goes to the left or top.
EdgePair detect_edges(PhysicalPosition position, std::uint32_t side, const ScreenArea& monitor, std::uint32_t margin,
                      std::uint32_t snap_distance);

}  // namespace velaro
