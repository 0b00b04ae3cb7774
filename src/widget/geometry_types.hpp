#pragma once
// The records of the widget's geometry. All positions and sizes are physical
// pixels of the desktop's global space: x grows to the right, y downward.

#include <cstdint>
#include <optional>

namespace velaro {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const PhysicalSize&) const = default;
};

// A rectangle of the desktop: a monitor's full area or its work area.
struct ScreenArea {
  PhysicalPosition position;
  PhysicalSize size;

  bool operator==(const ScreenArea&) const = default;
};

// The monitor the widget window is on, as the desktop shell reports it. The
// widget is kept inside `bounds`; the work area matters only to the page.
struct Monitor {
  ScreenArea bounds;
  ScreenArea work_area;
  double scale_factor = 1.0;

  bool operator==(const Monitor&) const = default;
};

// The window's outer rectangle; x and y are its top-left corner.
struct WidgetRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  PhysicalPosition position() const { return {x, y}; }
  PhysicalSize size() const { return {width, height}; }

  bool operator==(const WidgetRect&) const = default;
};

// Where the orb is held on one axis: Start is the left (or top) edge, End the
// right (or bottom) edge, Free only keeps it on the monitor.
enum class EdgeSnap : std::uint8_t { Start = 0, End = 1, Free = 2 };

// Which face the widget showed when a drag began.
enum class WidgetMode : std::uint8_t { Collapsed = 0, Expanded = 1 };

// The remembered geometry, so that the orb comes back to its place after the
// card closes. `expanded` holds exactly when `expanded_rect` is present;
// `moved_while_expanded` (the card was dragged, so `orb_rect` is stale)
// implies `expanded`.
struct WidgetGeometryState {
  std::optional<WidgetRect> expanded_rect;
  WidgetRect orb_rect;
  EdgeSnap horizontal_edge = EdgeSnap::Free;
  EdgeSnap vertical_edge = EdgeSnap::Free;
  bool expanded = false;
  bool moved_while_expanded = false;

  bool operator==(const WidgetGeometryState&) const = default;
};

}  // namespace velaro
