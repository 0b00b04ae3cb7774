#pragma once
// A GCancellable that a watchdog thread cancels when a deadline passes, so a
// blocking GIO or D-Bus call given it returns no later than the deadline.
// A program that quits cancels them all at once instead.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gio/gio.h>

#include "platform/linux/glib/glib_handles.hpp"

namespace velaro::platform {

class CancelAtDeadline {
 public:
  explicit CancelAtDeadline(std::chrono::steady_clock::time_point deadline);
  // Stops the watchdog; the cancellable is not cancelled if the deadline has
  // not passed yet.
  ~CancelAtDeadline();
  CancelAtDeadline(const CancelAtDeadline&) = delete;
  CancelAtDeadline& operator=(const CancelAtDeadline&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }

 private:
  const glib::Object<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread watchdog_;
};

// Cancels every bounded call running now, and every later one as it starts:
// the program is quitting and waits for no answer. There is no way back.
void cancel_all_bounded_calls();
bool bounded_calls_cancelled();

}  // namespace velaro::platform
