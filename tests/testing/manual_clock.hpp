#pragma once

#include <atomic>

#include "support/monotonic_clock.hpp"

namespace velaro::testing {

// A monotonic clock that moves only when the test says so.
class ManualClock final : public MonotonicClock {
 public:
  MonoTime now() const override { return MonoTime{} + std::chrono::nanoseconds(elapsed_.load()); }
  void advance(std::chrono::nanoseconds by) { elapsed_ += by.count(); }

 private:
  std::atomic<long long> elapsed_{0};
};

}  // namespace velaro::testing
