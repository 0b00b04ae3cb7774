#include "widget/widget_layout.hpp"

#include <cstdint>

#include "widget/signed_arithmetic.hpp"

namespace velaro {
namespace {

struct OrbPlacement {
  PhysicalPosition position;
  EdgePair edges;
};

PhysicalSize square(std::uint32_t side) { return {side, side}; }

WidgetRect rect_at(PhysicalPosition position, std::uint32_t side) { return {position.x, position.y, side, side}; }

// Snapped on the held axes; with no axis held, only kept on the monitor.
OrbPlacement hold_orb(PhysicalPosition position, EdgePair edges, const ScreenArea& monitor,
                      const WidgetMetrics& metrics) {
  if (edges.both_free()) {
    return {clamp_position_to_monitor(position, square(metrics.orb_size), monitor, metrics.margin), edges};
  }
  return {snap_position(position, square(metrics.orb_size), edges, monitor, metrics.margin), edges};
}

// Held to the edges it is near now.
OrbPlacement settle_orb(PhysicalPosition position, const ScreenArea& monitor, const WidgetMetrics& metrics) {
  return hold_orb(position, detect_edges(position, metrics.orb_size, monitor, metrics.margin, metrics.snap_distance),
                  monitor, metrics);
}

// Held to the edges it was held to when it was remembered.
OrbPlacement restore_orb(const WidgetGeometryState& stored, const ScreenArea& monitor, const WidgetMetrics& metrics) {
  return hold_orb(stored.orb_rect.position(), {stored.horizontal_edge, stored.vertical_edge}, monitor, metrics);
}

// The card's start on one axis: on the orb's start, so that it grows forward,
// or sharing the orb's end, so that it grows back towards the start.
std::int32_t card_start(std::int32_t orb_start, EdgeSnap edge, std::int32_t area_start, std::uint32_t area_length,
                        const WidgetMetrics& metrics) {
  const std::int64_t card = as_signed(metrics.card_size);
  const bool grows_forward =
      edge == EdgeSnap::Start || (edge == EdgeSnap::Free && orb_start + card <= area_start + as_signed(area_length));
  if (grows_forward) return orb_start;
  return held_in_range(orb_start + as_signed(metrics.orb_size) - card);
}

}  // namespace

WidgetPlan plan_expand(PhysicalPosition current, const std::optional<WidgetGeometryState>& stored,
                       const ScreenArea& monitor, const ScreenArea& area, const WidgetMetrics& metrics) {
  OrbPlacement orb;
  if (stored && !(stored->expanded && stored->moved_while_expanded)) {
    orb = restore_orb(*stored, monitor, metrics);
  } else {
    // The window is the orb, or the card that was dragged: its corner is where
    // the orb belongs now.
    orb = settle_orb(clamp_position_to_monitor(current, square(metrics.orb_size), monitor, metrics.margin), monitor,
                     metrics);
  }
  const PhysicalPosition unclamped{
      card_start(orb.position.x, orb.edges.horizontal, area.position.x, area.size.width, metrics),
      card_start(orb.position.y, orb.edges.vertical, area.position.y, area.size.height, metrics)};
  const PhysicalPosition card = clamp_position_to_monitor(unclamped, square(metrics.card_size), area, metrics.margin);

  WidgetPlan plan;
  plan.target = rect_at(card, metrics.card_size);
  plan.state.expanded_rect = plan.target;
  plan.state.orb_rect = rect_at(orb.position, metrics.orb_size);
  plan.state.horizontal_edge = orb.edges.horizontal;
  plan.state.vertical_edge = orb.edges.vertical;
  plan.state.expanded = true;
  plan.state.moved_while_expanded = false;
  return plan;
}

WidgetPlan plan_collapse(PhysicalPosition current, const std::optional<WidgetGeometryState>& stored,
                         const ScreenArea& monitor, const WidgetMetrics& metrics) {
  // The remembered orb is ignored once the card was dragged: the user then
  // wants the orb where the card went.
  const PhysicalPosition start = stored && !stored->moved_while_expanded ? stored->orb_rect.position() : current;
  return plan_orb_drop(start, monitor, metrics);
}

WidgetPlan plan_orb_drop(PhysicalPosition dropped, const ScreenArea& monitor, const WidgetMetrics& metrics) {
  const OrbPlacement orb = settle_orb(dropped, monitor, metrics);
  WidgetPlan plan;
  plan.target = rect_at(orb.position, metrics.orb_size);
  plan.state.orb_rect = plan.target;
  plan.state.horizontal_edge = orb.edges.horizontal;
  plan.state.vertical_edge = orb.edges.vertical;
  return plan;
}

PhysicalPosition plan_card_drop(PhysicalPosition dropped, const ScreenArea& monitor, const WidgetMetrics& metrics) {
  return clamp_position_to_monitor(dropped, square(metrics.card_size), monitor, metrics.margin);
}

void record_card_drag(WidgetGeometryState& state, PhysicalPosition card, const WidgetMetrics& metrics) {
  state.expanded_rect = rect_at(card, metrics.card_size);
  state.expanded = true;
  state.moved_while_expanded = true;
}

WidgetMode infer_widget_mode(const std::optional<WidgetGeometryState>& stored, PhysicalSize window,
                             const WidgetMetrics& metrics) {
  if (stored) return stored->expanded ? WidgetMode::Expanded : WidgetMode::Collapsed;
  const std::uint64_t orb_limit = std::uint64_t{metrics.orb_size} + 2;
  return window.width > orb_limit || window.height > orb_limit ? WidgetMode::Expanded : WidgetMode::Collapsed;
}

}  // namespace velaro
