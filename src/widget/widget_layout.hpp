#pragma once
// Where the window goes when the widget opens, closes or is dropped after a
// drag, and what is remembered about it. Pure arithmetic: the window requests
// that carry these plans out live in the operation files.

#include <optional>

#include "widget/edge_geometry.hpp"
#include "widget/geometry_types.hpp"
#include "widget/widget_metrics.hpp"

namespace velaro {

struct WidgetPlan {
  WidgetRect target;
  WidgetGeometryState state;
};

// The card grows away from the edges the orb is held to; a free orb opens to
// the right and downward when the card fits in `area`, else towards the other
// side. `area` is the page's work area when it sent one, else the monitor.
WidgetPlan plan_expand(PhysicalPosition current, const std::optional<WidgetGeometryState>& stored,
                       const ScreenArea& monitor, const ScreenArea& area, const WidgetMetrics& metrics);

// The orb goes back to where it stood before the card opened (or to where the
// card was dragged), held to the edges it is near now.
WidgetPlan plan_collapse(PhysicalPosition current, const std::optional<WidgetGeometryState>& stored,
                         const ScreenArea& monitor, const WidgetMetrics& metrics);

// A dragged orb that came to rest at `dropped`.
WidgetPlan plan_orb_drop(PhysicalPosition dropped, const ScreenArea& monitor, const WidgetMetrics& metrics);

// A dragged card is only kept on its monitor, never snapped.
PhysicalPosition plan_card_drop(PhysicalPosition dropped, const ScreenArea& monitor, const WidgetMetrics& metrics);

// After a card drag the remembered orb no longer marks where the user wants it.
void record_card_drag(WidgetGeometryState& state, PhysicalPosition card, const WidgetMetrics& metrics);

// Which face a drag moves: the remembered state knows; without one, a window
// clearly larger than the orb (two pixels of slack) is the card.
WidgetMode infer_widget_mode(const std::optional<WidgetGeometryState>& stored, PhysicalSize window,
                             const WidgetMetrics& metrics);

}  // namespace velaro
