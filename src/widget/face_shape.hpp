#pragma once
// The widget's visible face inside its square window: the round orb, or the
// card's rounded square, each inset by the margin. Without a compositor the
// window's transparent pixels show black, so the window is cut to this shape.

#include <vector>

#include "widget/geometry_types.hpp"
#include "widget/widget_metrics.hpp"

namespace velaro {

// The card's corner radius at scale 1, as the page draws it.
inline constexpr double card_corner_radius = 38.0;

// The face as horizontal bands of pixels, top to bottom, relative to the
// window's corner. A window no larger than the orb (plus the rounding slack
// the mode rule allows) holds the orb; a larger one holds the card, which
// fills the window but for the margin.
std::vector<WidgetRect> face_shape(PhysicalSize window, const WidgetMetrics& metrics, double scale);

}  // namespace velaro
