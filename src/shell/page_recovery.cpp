#include "shell/page_recovery.hpp"

#include <algorithm>

namespace velaro {

PageRecovery::Decision PageRecovery::after_end(Clock::time_point now) {
  // A page that stayed up as long as the longest wait has recovered: a later
  // streak starts with the first wait again. Its time up counts from its
  // last load, never from the end before it: the wait itself is no time up.
  if (now - loaded_at_ > longest_wait) next_wait_ = first_wait;
  while (!recent_.empty() && now - recent_.front() >= crash_window) recent_.pop_front();
  recent_.push_back(now);
  if (static_cast<int>(recent_.size()) < crashes_before_waiting) {
    loaded_at_ = now;
    return {std::chrono::milliseconds::zero(), false};
  }

  const Decision decision{next_wait_, !told_};
  told_ = true;
  next_wait_ = std::min(next_wait_ * 2, longest_wait);
  loaded_at_ = now + decision.wait;
  // The wait itself is no crash: the count starts afresh after it.
  recent_.clear();
  return decision;
}

}  // namespace velaro
