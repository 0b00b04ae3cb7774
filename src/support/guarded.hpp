#pragma once
// A value behind a plain lock that remembers whether a holder ended abnormally.
//
// A holder that leaves by an exception may have left the value half changed, so
// the lock is then "broken" and every later use reports that instead of handing
// out a value nobody can trust.

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace velaro {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  ~Guarded() = default;
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs fn(value) under the lock. Gives none when the lock is broken; returns
  // `true` in place of a void result.
  template <class Fn>
  auto with(Fn&& fn) {
    using R = std::invoke_result_t<Fn, T&>;
    using Out = std::conditional_t<std::is_void_v<R>, bool, R>;
    std::lock_guard lock(mutex_);
    if (broken_) return std::optional<Out>{};
    try {
      if constexpr (std::is_void_v<R>) {
        std::forward<Fn>(fn)(value_);
        return std::optional<Out>{true};
      } else {
        return std::optional<Out>{std::forward<Fn>(fn)(value_)};
      }
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

  std::optional<T> copy() {
    return with([](T& value) { return value; });
  }

  // False when the lock is broken (the value is then left alone).
  bool replace(T value) {
    return with([&](T& slot) { slot = std::move(value); }).has_value();
  }

  bool broken() {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  std::mutex mutex_;
  T value_{};
  bool broken_ = false;
};

}  // namespace velaro
