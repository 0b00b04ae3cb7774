/*
 * Supplies the steady-clock form of MonotonicClock as one shared object, built on the first call.
 */
#include "support/monotonic_clock.hpp"

namespace velaro {
namespace {

class SteadyClock final : public MonotonicClock {
 public:
  MonoTime now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

MonotonicClock& steady_monotonic_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace velaro
