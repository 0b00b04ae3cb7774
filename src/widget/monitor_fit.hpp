#pragma once
// Bringing back a widget whose place lies on no connected monitor (a monitor
// unplugged, a resolution lowered, a place remembered from another desk).

#include <optional>
#include <vector>

#include "widget/geometry_types.hpp"

namespace velaro {

// None when the centre of the window at `corner` lies on one of the
// monitors (a snapped window hangs past the edge by the margin, so the
// corner alone does not tell). Otherwise the place on the work area of the
// monitor nearest to that centre, clamped as a dropped window is.
std::optional<PhysicalPosition> place_back_on_a_monitor(PhysicalPosition corner, PhysicalSize window,
                                                        const std::vector<Monitor>& monitors);

}  // namespace velaro
