/*
 * Gives GoogleTest a readable form of the geometry values when an assertion fails. GoogleTest
 * finds PrintTo through argument-dependent lookup, so the overloads must stay in the namespace of
 * the types they print. The state printer builds on the rectangle printer and edge_name().
 */
#pragma once
// Readable failure output for the geometry records.

#include <ostream>

#include "widget/edge_geometry.hpp"
#include "widget/geometry_types.hpp"
#include "widget/widget_metrics.hpp"
#include "widget/work_area_payload.hpp"

namespace velaro {

inline const char* edge_name(EdgeSnap edge) {
  switch (edge) {
    case EdgeSnap::Start: return "Start";
    case EdgeSnap::End: return "End";
    case EdgeSnap::Free: return "Free";
  }
  // Reached only by a value outside the listed edges; a case for a new edge belongs above.
  return "?";
}

inline void PrintTo(EdgeSnap edge, std::ostream* out) { *out << edge_name(edge); }
inline void PrintTo(WidgetMode mode, std::ostream* out) {
  *out << (mode == WidgetMode::Expanded ? "Expanded" : "Collapsed");
}
inline void PrintTo(const PhysicalPosition& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const WidgetRect& r, std::ostream* out) {
  *out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}
inline void PrintTo(const EdgePair& e, std::ostream* out) {
  *out << edge_name(e.horizontal) << "/" << edge_name(e.vertical);
}
inline void PrintTo(const WidgetMetrics& m, std::ostream* out) {
  *out << "{margin " << m.margin << ", orb " << m.orb_size << ", card " << m.card_size << ", snap " << m.snap_distance
       << "}";
}
inline void PrintTo(const WorkAreaPayload& w, std::ostream* out) {
  *out << "(" << w.position.x << ", " << w.position.y << ", " << w.size.width << " x " << w.size.height << ")";
}
// Prints, for example, "{orb (0, 0, 88 x 88) End/Free, collapsed}", with the horizontal edge
// before the vertical one.
inline void PrintTo(const WidgetGeometryState& s, std::ostream* out) {
  *out << "{orb ";
  PrintTo(s.orb_rect, out);
  *out << " " << edge_name(s.horizontal_edge) << "/" << edge_name(s.vertical_edge);
  // The card depends on a stored rectangle, not on the `expanded` flag, so a collapsed state can
  // still show one.
  if (s.expanded_rect) {
    *out << ", card ";
    PrintTo(*s.expanded_rect, out);
  }
  *out << (s.expanded ? ", expanded" : ", collapsed") << (s.moved_while_expanded ? ", moved" : "") << "}";
}

}  // namespace velaro
