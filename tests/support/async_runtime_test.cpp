#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <vector>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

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
  auto finished = std::make_shared<std::latch>(5);
  for (int i = 0; i < 5; ++i) {
    runtime.spawn<bool>(
        [](AsyncLock& l, std::mutex& m, std::vector<int>& o, int n) -> Task<bool> {
          auto held = co_await l.acquire();
          std::lock_guard g(m);
          o.push_back(n);
          co_return true;
        }(lock, mutex, order, i),
        [finished](std::optional<bool>) { finished->count_down(); });
  }
  // Let all five reach the lock, then check nobody can barge in ahead of them.
  auto queued = std::make_shared<std::latch>(1);
  asio::post(runtime.workers(), [queued] { queued->count_down(); });
  queued->wait();
  EXPECT_FALSE(lock.try_acquire());

  first->release();
  finished->wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(lock.try_acquire());
}

TEST(AsyncLock, HasOneHolderAtATimeUnderLoad) {
  AsyncRuntime runtime(4, 1);
  AsyncLock lock;
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  auto finished = std::make_shared<std::latch>(200);
  for (int i = 0; i < 200; ++i) {
    runtime.spawn<bool>(
        [](AsyncLock& l, std::atomic<int>& h, std::atomic<int>& o, std::atomic<int>& d) -> Task<bool> {
          auto held = co_await l.acquire();
          if (h.fetch_add(1) != 0) ++o;
          // Give the worker up while holding the lock, as a real holder does
          // when it waits for the network: a second holder would get in now.
          co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
          if (h.load() != 1) ++o;
          h.fetch_sub(1);
          ++d;
          co_return true;
        }(lock, holders, overlaps, done),
        [finished](std::optional<bool>) { finished->count_down(); });
  }
  finished->wait();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(done, 200);
}

TEST(AsyncRuntime, BlockingCallDoesNotStallOtherTasks) {
  AsyncRuntime runtime(1, 1);  // a single worker: a stalled worker would stall everything
  auto released = std::make_shared<std::latch>(1);
  auto slow_result = std::make_shared<std::promise<int>>();
  runtime.spawn<int>(
      [](asio::any_io_executor blocking, std::shared_ptr<std::latch> gate) -> Task<int> {
        auto call = offload(blocking, [gate] {
          gate->wait();
          return 7;
        });
        co_return co_await std::move(call);
      }(runtime.blocking(), released),
      [slow_result](std::optional<int> value) { slow_result->set_value(value.value_or(-1)); });

  // This task can only finish while the blocking call waits if the worker is free.
  EXPECT_EQ(run_task(runtime, []() -> Task<int> { co_return 42; }()), 42);

  released->count_down();
  EXPECT_EQ(slow_result->get_future().get(), 7);
}

TEST(AsyncRuntime, AbnormalEndReportsNone) {
  AsyncRuntime runtime(1, 1);
  auto reported = std::make_shared<std::promise<bool>>();
  runtime.spawn<int>(
      []() -> Task<int> {
        throw std::runtime_error("boom");
        co_return 1;
      }(),
      [reported](std::optional<int> value) { reported->set_value(value.has_value()); });
  EXPECT_FALSE(reported->get_future().get());
}

}  // namespace
}  // namespace velaro
