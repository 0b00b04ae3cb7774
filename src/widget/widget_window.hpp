#pragma once
// The desktop shell as the widget operations see it: a window found by its
// label, a few queries and a few requests. Every query and request can fail
// with the shell's own error text; the operations turn those into their own
// messages (only the always-on-top switch passes the shell's text on).
// Implementations run every call on the event-loop thread.

#include <optional>
#include <string_view>

#include "support/result.hpp"
#include "widget/geometry_types.hpp"

namespace velaro {

// The label of the program's one window.
inline constexpr std::string_view widget_window_label = "widget";

class WidgetWindow {
 public:
  virtual ~WidgetWindow() = default;

  // The outer (frame-inclusive) top-left corner and size, physical pixels.
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  // The monitor the window is on; none when the shell knows of no monitor.
  virtual Result<std::optional<Monitor>> current_monitor() = 0;

  // Moves the outer top-left corner; the size stays.
  virtual Status set_outer_position(PhysicalPosition position) = 0;
  // Sets the outer size; the top-left corner stays.
  virtual Status set_outer_size(PhysicalSize size) = 0;
  // Click-through: while ignoring, the pointer reaches whatever lies below.
  virtual Status set_ignore_pointer(bool ignore) = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // The window with this label, or none. The window stays owned by the host.
  virtual WidgetWindow* find_window(std::string_view label) = 0;
};

}  // namespace velaro
