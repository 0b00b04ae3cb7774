#pragma once
// A stand-in for the GTK main loop: posted work waits in a queue until the
// test thread runs it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "support/event_loop.hpp"

namespace velaro::testing {

class QueueEventLoop final : public EventLoop {
 public:
  void post(std::function<void()> work) override {
    // Notify under the lock: once the test thread has run the work it may
    // destroy the loop, so nothing of it may be touched after unlocking.
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    ready_.notify_all();
  }

  // Runs posted work on the calling thread until `done()` holds; false on timeout.
  template <class Done>
  bool run_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, until, [&] { return !queue_.empty(); })) return false;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
    return true;
  }

  // Runs the next posted work, waiting for it to come; false on timeout.
  bool run_next(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    bool ran = false;
    return run_until([&] { return std::exchange(ran, true); }, limit);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace velaro::testing
