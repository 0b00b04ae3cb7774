#include "support/async_runtime.hpp"

namespace velaro {

AsyncRuntime::AsyncRuntime(std::size_t worker_threads, std::size_t blocking_threads)
    : workers_(worker_threads), blocking_(blocking_threads) {}

AsyncRuntime::~AsyncRuntime() { join(); }

void AsyncRuntime::join() {
  workers_.join();
  blocking_.join();
}

}  // namespace velaro
