#pragma once
// Runs a task on the runtime's workers and waits for its result on the test thread.

#include <future>
#include <optional>

#include "support/async_runtime.hpp"

namespace velaro::testing {

template <class T>
T run_task(AsyncRuntime& runtime, Task<T> task) {
  std::promise<std::optional<T>> result;
  auto future = result.get_future();
  runtime.spawn<T>(std::move(task), [&result](std::optional<T> value) { result.set_value(std::move(value)); });
  auto value = future.get();
  if (!value) throw std::runtime_error("task ended abnormally");
  return std::move(*value);
}

}  // namespace velaro::testing
