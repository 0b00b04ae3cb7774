#pragma once
// A timer on the GLib main loop that belongs to one object: starting it
// again replaces the earlier wait, and it is cancelled when its owner ends, so
// no callback ever reaches an object that is gone. It cannot be copied or
// moved (the main loop holds its address while it waits).

#include <glib.h>

#include <chrono>
#include <functional>

namespace velaro::glib {

class Timer {
 public:
  Timer() = default;
  ~Timer() { cancel(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs `fire` once after `delay`.
  void start(std::chrono::milliseconds delay, std::function<void()> fire);
  // Runs `fire` once after `delay`, woken together with the system's other
  // whole-second timers (fewer wake-ups when to the second is close enough).
  void start_coarse(std::chrono::seconds delay, std::function<void()> fire);
  // Runs `tick` every `period` for as long as it returns true. `tick` may
  // cancel or start this timer again, but must not destroy it.
  void start_repeating(std::chrono::milliseconds period, std::function<bool()> tick);
  void cancel();
  bool running() const { return source_ != 0; }

 private:
  static gboolean on_once(gpointer self);
  static gboolean on_tick(gpointer self);

  guint source_ = 0;
  std::function<void()> fire_;
  std::function<bool()> tick_;
};

}  // namespace velaro::glib
