/*
 * Creates, holds open and joins the two thread pools.
 */
#include "support/async_runtime.hpp"

#include <asio/executor_work_guard.hpp>

namespace velaro {

AsyncRuntime::AsyncRuntime(std::size_t worker_threads, std::size_t blocking_threads)
    : workers_(worker_threads), blocking_(blocking_threads) {}

AsyncRuntime::~AsyncRuntime() { join(); }

std::shared_ptr<void> AsyncRuntime::hold() {
  using Guard = asio::executor_work_guard<asio::thread_pool::executor_type>;
  struct Held {
    Guard workers;
    Guard blocking;
  };
  // Both guards share one object, so the last copy of the token frees both pools.
  return std::make_shared<Held>(Held{asio::make_work_guard(workers_), asio::make_work_guard(blocking_)});
}

void AsyncRuntime::join() {
  // Workers finish first, since their tasks may still offload calls to the blocking pool.
  workers_.join();
  blocking_.join();
}

}  // namespace velaro
