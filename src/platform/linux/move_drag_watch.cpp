/*
 * Samples the pointer button and the window's place every sample_ms until detector_ finds the drag
 * over, then calls ended_. A new start and the destructor both go through stop, which drops the
 * timer and the window reference without running the callback.
 */
#include "platform/linux/move_drag_watch.hpp"

namespace velaro {

void MoveDragWatch::start(GdkWindow* window, ReadPosition position, std::function<void()> ended) {
  stop();
  window_ = window;
  g_object_ref(window_);
  position_ = std::move(position);
  ended_ = std::move(ended);
  detector_ = DragEndDetector{};
  started_ = std::chrono::steady_clock::now();
  timer_ = g_timeout_add(sample_ms, &MoveDragWatch::tick, this);
}

void MoveDragWatch::stop() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
  if (window_) g_object_unref(window_);
  window_ = nullptr;
}

gboolean MoveDragWatch::tick(gpointer self) {
  auto* watch = static_cast<MoveDragWatch*>(self);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(watch->window_)));
  GdkModifierType state{};
  gdk_device_get_state(pointer, watch->window_, nullptr, &state);
  const auto place = watch->position_();
  const auto at =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - watch->started_);
  // A window that cannot be read counts as still: only the button decides then.
  const DragSample sample{(state & GDK_BUTTON1_MASK) != 0, place.value_or(PhysicalPosition{}), at};
  if (!watch->detector_.feed(sample)) return G_SOURCE_CONTINUE;

  // The return value below ends this source, so its id is cleared first and stop does not remove
  // it a second time. The callback is moved out and runs last, when the watch is at rest, so it
  // may start a new one.
  watch->timer_ = 0;
  auto ended = std::move(watch->ended_);
  watch->stop();
  if (ended) ended();
  return G_SOURCE_REMOVE;
}

}  // namespace velaro
