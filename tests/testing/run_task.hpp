#pragma once
// Runs a task on the runtime's workers and waits for its result on the test thread.

#include <future>
#include <memory>
#include <optional>

#include "support/async_runtime.hpp"

namespace velaro::testing {

template <class T>
T run_task(AsyncRuntime& runtime, Task<T> task) {
  // Shared: the worker may still be inside set_value() when the waiter returns.
  auto result = std::make_shared<std::promise<std::optional<T>>>();
  auto future = result->get_future();
  runtime.spawn<T>(std::move(task), [result](std::optional<T> value) { result->set_value(std::move(value)); });
  auto value = future.get();
  if (!value) throw std::runtime_error("task ended abnormally");
  return std::move(*value);
}

}  // namespace velaro::testing
