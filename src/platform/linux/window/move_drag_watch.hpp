#pragma once
// Follows a window-manager move of the widget until it is over, by sampling
// the pointer's button and the window's place on the event loop.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>

#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/glib/glib_timer.hpp"
#include "widget/drag_end.hpp"

namespace velaro {

class MoveDragWatch {
 public:
  using ReadPosition = std::function<std::optional<PhysicalPosition>()>;

  // Starts a new watch, ending any earlier one without its callback. `ended`
  // runs once, on the event-loop thread.
  void start(GdkWindow* window, ReadPosition position, std::function<void()> ended);
  void stop();
  bool watching() const { return timer_.running(); }

 private:
  static constexpr std::chrono::milliseconds sample_period{25};
  // Whether the move goes on.
  bool sample();

  glib::Timer timer_;
  glib::Object<GdkWindow> window_;
  ReadPosition position_;
  std::function<void()> ended_;
  DragEndDetector detector_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace velaro
