/*
 * Cancels a GCancellable from a watchdog thread once the deadline passes, unless the destructor
 * stops and joins that thread first.
 */
#include "platform/linux/cancel_at_deadline.hpp"

namespace velaro::platform {

CancelAtDeadline::CancelAtDeadline(std::chrono::steady_clock::time_point deadline)
    : cancellable_(g_cancellable_new()) {
  try {
    watchdog_ = std::jthread([this, deadline](std::stop_token stop) {
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, stop, deadline, [] { return false; });
      if (!stop.stop_requested()) g_cancellable_cancel(cancellable_);
    });
  } catch (...) {
    // The destructor does not run when the constructor throws, so the reference is dropped here.
    g_object_unref(cancellable_);
    throw;
  }
}

CancelAtDeadline::~CancelAtDeadline() {
  watchdog_.request_stop();
  watchdog_.join();
  g_object_unref(cancellable_);
}

}  // namespace velaro::platform
