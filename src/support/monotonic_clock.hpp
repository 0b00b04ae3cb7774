#pragma once

#include <chrono>

namespace velaro {

using MonoTime = std::chrono::steady_clock::time_point;

// Where "how long ago" questions get their time; tests drive their own.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual MonoTime now() const = 0;
};

MonotonicClock& steady_monotonic_clock();

}  // namespace velaro
