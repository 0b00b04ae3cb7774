#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <vector>

#include "support/async_lock.hpp"
#include "support/async_runtime.hpp"
#include "testing/run_task.hpp"

namespace velaro {
namespace {

using testing::run_task;

TEST(AsyncLock, ServesWaitersInArrivalOrder) {
  // One worker: each task runs until it suspends in acquire(), so they queue
  // in the order they were started.
  AsyncRuntime runtime(1, 1);
  AsyncLock lock;
  auto first = lock.try_acquire();
  ASSERT_TRUE(first);

  std::mutex mutex;
  std::vector<int> order;
  std::latch finished(5);
  for (int i = 0; i < 5; ++i) {
    runtime.spawn<bool>(
        [](AsyncLock& l, std::mutex& m, std::vector<int>& o, int n) -> Task<bool> {
          auto held = co_await l.acquire();
          std::lock_guard g(m);
          o.push_back(n);
          co_return true;
        }(lock, mutex, order, i),
        [&](std::optional<bool>) { finished.count_down(); });
  }
  // Let all five reach the lock, then check nobody can barge in ahead of them.
  std::promise<void> queued;
  asio::post(runtime.workers(), [&] { queued.set_value(); });
  queued.get_future().wait();
  EXPECT_FALSE(lock.try_acquire());

  first->release();
  finished.wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(lock.try_acquire());
}

TEST(AsyncLock, HasOneHolderAtATimeUnderLoad) {
  AsyncRuntime runtime(4, 1);
  AsyncLock lock;
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  std::latch finished(200);
  for (int i = 0; i < 200; ++i) {
    runtime.spawn<bool>(
        [](AsyncLock& l, std::atomic<int>& h, std::atomic<int>& o, std::atomic<int>& d) -> Task<bool> {
          auto held = co_await l.acquire();
          if (h.fetch_add(1) != 0) ++o;
          h.fetch_sub(1);
          ++d;
          co_return true;
        }(lock, holders, overlaps, done),
        [&](std::optional<bool>) { finished.count_down(); });
  }
  finished.wait();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(done, 200);
}

TEST(AsyncRuntime, BlockingCallDoesNotStallOtherTasks) {
  AsyncRuntime runtime(1, 1);  // a single worker: a stalled worker would stall everything
  std::promise<void> release_blocking;
  auto blocking_released = release_blocking.get_future().share();

  std::promise<int> slow_result;
  runtime.spawn<int>(
      [](asio::any_io_executor blocking, std::shared_future<void> gate) -> Task<int> {
        co_return co_await offload(blocking, [gate] {
          gate.wait();
          return 7;
        });
      }(runtime.blocking(), blocking_released),
      [&](std::optional<int> value) { slow_result.set_value(value.value_or(-1)); });

  // This task can only finish while the blocking call waits if the worker is free.
  EXPECT_EQ(run_task(runtime, []() -> Task<int> { co_return 42; }()), 42);

  release_blocking.set_value();
  EXPECT_EQ(slow_result.get_future().get(), 7);
}

TEST(AsyncRuntime, AbnormalEndReportsNone) {
  AsyncRuntime runtime(1, 1);
  std::promise<bool> reported;
  runtime.spawn<int>([]() -> Task<int> {
    throw std::runtime_error("boom");
    co_return 1;
  }(), [&](std::optional<int> value) { reported.set_value(value.has_value()); });
  EXPECT_FALSE(reported.get_future().get());
}

}  // namespace
}  // namespace velaro
