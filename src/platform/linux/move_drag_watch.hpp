#pragma once
// Follows a window-manager move of the widget until it is over, by sampling
// the pointer's button and the window's place on the event loop.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>

#include "widget/drag_end.hpp"

namespace velaro {

class MoveDragWatch {
 public:
  using ReadPosition = std::function<std::optional<PhysicalPosition>()>;

  ~MoveDragWatch() { stop(); }

  // Starts a new watch, ending any earlier one without its callback. `ended`
  // runs once, on the event-loop thread.
  void start(GdkWindow* window, ReadPosition position, std::function<void()> ended);
  void stop();
  bool watching() const { return timer_ != 0; }

 private:
  static constexpr guint sample_ms = 25;
  static gboolean tick(gpointer self);

  guint timer_ = 0;
  GdkWindow* window_ = nullptr;
  ReadPosition position_;
  std::function<void()> ended_;
  DragEndDetector detector_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace velaro
