/*
 * Each timer tick hands the button state, the window's place and the elapsed time to a detector;
 * once that reports the end, the watch stops and the callback runs.
 */
#include "platform/linux/window/move_drag_watch.hpp"

namespace velaro {

void MoveDragWatch::start(GdkWindow* window, ReadPosition position, std::function<void()> ended) {
  stop();
  window_ = glib::ref(window);
  position_ = std::move(position);
  ended_ = std::move(ended);
  detector_ = DragEndDetector{};
  started_ = std::chrono::steady_clock::now();
  timer_.start_repeating(sample_period, [this] { return sample(); });
}

// Leaves `ended_` set but never runs it; the next `start` overwrites it.
void MoveDragWatch::stop() {
  timer_.cancel();
  window_.reset();
}

bool MoveDragWatch::sample() {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window_.get())));
  GdkModifierType state{};
  gdk_device_get_state(pointer, window_.get(), nullptr, &state);
  const auto place = position_();
  const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  // A window that cannot be read counts as still: only the button decides then.
  const DragSample sample{(state & GDK_BUTTON1_MASK) != 0, place.value_or(PhysicalPosition{}), at};
  if (!detector_.feed(sample)) return true;

  // Taken out before the call, so that a callback which starts a new watch does not overwrite the
  // function it is running in.
  auto ended = std::move(ended_);
  stop();
  if (ended) ended();
  return false;
}

}  // namespace velaro
