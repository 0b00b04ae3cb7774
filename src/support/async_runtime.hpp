#pragma once
// The asynchronous runtime: a worker pool on which command tasks run as C++20
// coroutines, and a separate pool for blocking library calls (libcurl,
// libsecret) so that a slow call never holds a worker.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace velaro {

template <class T>
using Task = asio::awaitable<T>;

// Starts `task` on `executor` (a pool, or a strand on one) and returns at
// once. `done` runs there with the result, or with none when the task ended
// abnormally.
namespace detail {
// co_spawn needs a default-constructible result; optional gives one.
template <class T>
Task<std::optional<T>> with_result(Task<T> task) {
  co_return std::optional<T>(co_await std::move(task));
}
}  // namespace detail

template <class T, class Executor>
void spawn_on(const Executor& executor, Task<T> task, std::function<void(std::optional<T>)> done) {
  asio::co_spawn(executor, detail::with_result(std::move(task)),
                 // By value, as Asio hands it over: taken by reference, g++ 12 sees the
                 // optional below as maybe uninitialized once this is inlined.
                 // NOLINTNEXTLINE(performance-unnecessary-value-param)
                 [done = std::move(done)](std::exception_ptr failed, std::optional<T> result) {
                   done(failed ? std::nullopt : std::move(result));
                 });
}

class AsyncRuntime {
 public:
  explicit AsyncRuntime(std::size_t worker_threads = 2, std::size_t blocking_threads = 4);
  ~AsyncRuntime();  // joins, then releases both pools

  // Waits for running and queued work to end and the threads to stop. The
  // pools themselves stay until the runtime goes, so strands made on them
  // (held by whatever the work used) can still be released after this.
  void join();

  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // While the returned token lives, neither pool runs out of work, so a
  // join() waits for it: work that is still to start tasks (a step posted to
  // the event loop at the end) keeps the pools from ending under it.
  std::shared_ptr<void> hold();

  asio::any_io_executor workers() { return workers_.get_executor(); }
  asio::any_io_executor blocking() { return blocking_.get_executor(); }

  // Starts `task` on the worker pool and returns at once. `done` runs on a
  // worker with the result, or with none when the task ended abnormally.
  template <class T>
  void spawn(Task<T> task, std::function<void(std::optional<T>)> done) {
    spawn_on(workers_.get_executor(), std::move(task), std::move(done));
  }

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

// Runs the blocking call `fn` on `blocking` and resumes the awaiting task on
// its own executor afterwards.
template <class Fn>
Task<std::invoke_result_t<Fn>> offload(asio::any_io_executor blocking, Fn fn) {
  using R = std::invoke_result_t<Fn>;
  // Named rather than temporary: g++ 12 may destroy temporaries of a co_await
  // expression twice.
  auto call = [fn = std::move(fn)]() mutable -> Task<std::optional<R>> { co_return std::optional<R>(fn()); };
  auto completion = asio::co_spawn(blocking, std::move(call), asio::use_awaitable);
  auto result = co_await std::move(completion);
  co_return std::move(*result);
}

}  // namespace velaro
