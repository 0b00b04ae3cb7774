/*
 * Bounds blocking calls by a deadline and lets quitting end them all at once. Each object enters
 * its cancellable in a process-wide set, then starts a watchdog that cancels it unless the
 * destructor stops it first. One mutex guards set and quit flag, so a call starting during the
 * quit is cancelled too.
 */
#include "platform/linux/glib/cancel_at_deadline.hpp"

#include <set>

namespace velaro::platform {
namespace {

// The cancellables of the calls running now, process-wide.
struct RunningCalls {
  std::mutex mutex;
  bool cancelled = false;
  std::set<GCancellable*> running;
};

RunningCalls& running_calls() {
  static RunningCalls calls;
  return calls;
}

}  // namespace

CancelAtDeadline::CancelAtDeadline(std::chrono::steady_clock::time_point deadline) : cancellable_(g_cancellable_new()) {
  {
    RunningCalls& calls = running_calls();
    std::lock_guard lock(calls.mutex);
    if (calls.cancelled) g_cancellable_cancel(cancellable());
    calls.running.insert(cancellable());
  }
  try {
    watchdog_ = std::jthread([this, deadline](const std::stop_token& stop) {
      std::unique_lock lock(mutex_);
      // The predicate is never true, so only the deadline or a stop request ends the wait.
      wake_.wait_until(lock, stop, deadline, [] { return false; });
      if (!stop.stop_requested()) g_cancellable_cancel(cancellable());
    });
  } catch (...) {
    {
      // The destructor does not run after a throw here; the set would keep a dangling pointer.
      RunningCalls& calls = running_calls();
      std::lock_guard lock(calls.mutex);
      calls.running.erase(cancellable());
    }
    throw;
  }
}

CancelAtDeadline::~CancelAtDeadline() {
  watchdog_.request_stop();
  watchdog_.join();
  {
    RunningCalls& calls = running_calls();
    std::lock_guard lock(calls.mutex);
    calls.running.erase(cancellable());
  }
}

void cancel_all_bounded_calls() {
  RunningCalls& calls = running_calls();
  std::lock_guard lock(calls.mutex);
  calls.cancelled = true;
  // Entries leave the set under this lock before their reference is dropped, so each pointer is
  // still alive.
  for (GCancellable* cancellable : calls.running) g_cancellable_cancel(cancellable);
}

bool bounded_calls_cancelled() {
  RunningCalls& calls = running_calls();
  std::lock_guard lock(calls.mutex);
  return calls.cancelled;
}

}  // namespace velaro::platform
