#pragma once
// When to load the page again after its process ended. The page is the whole
// face of the program, so it comes back at once; but a page that keeps
// crashing (a driver fault, a page that runs out of memory on every load)
// would otherwise be reloaded in a loop that burns a core.

#include <chrono>
#include <deque>

namespace velaro {

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // How many ends within `crash_window` start the waiting.
  static constexpr int crashes_before_waiting = 3;
  static constexpr std::chrono::seconds crash_window{60};
  // The first wait; each further one within a streak doubles, up to the longest.
  static constexpr std::chrono::seconds first_wait{30};
  static constexpr std::chrono::seconds longest_wait{480};

  struct Decision {
    std::chrono::milliseconds wait;  // zero: load again at once
    bool tell;                       // the first wait of the program's run is said on standard error
  };

  // The page's process ended at `now`; the caller loads the page again after
  // the wait decided, and ignores ends until then.
  Decision after_end(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;  // ends within the crash window
  std::chrono::seconds next_wait_ = first_wait;
  // When the page was last loaded again: at its end, or after the wait
  // decided then (an end during the wait cannot happen, no page is up).
  Clock::time_point loaded_at_{};
  bool told_ = false;
};

}  // namespace velaro
