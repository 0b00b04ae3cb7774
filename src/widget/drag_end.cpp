#include "widget/drag_end.hpp"

namespace velaro {

bool DragEndDetector::feed(const DragSample& sample) {
  if (over_) return true;
  const bool moved = !last_ || last_->position != sample.position;
  if (moved) still_since_ = sample.at;
  last_ = sample;

  if (sample.button_held) {
    // Still held: a pause is not an end, unless it lasts far beyond any pause of a hand.
    released_at_.reset();
    still_samples_after_release_ = 0;
    over_ = sample.at - still_since_ >= unobserved_release_stillness;
    return over_;
  }
  if (!released_at_) {
    released_at_ = sample.at;
    still_samples_after_release_ = 0;
    return false;
  }
  still_samples_after_release_ = moved ? 0 : still_samples_after_release_ + 1;
  over_ = still_samples_after_release_ >= 2 || sample.at - *released_at_ >= settle_limit;
  return over_;
}

}  // namespace velaro
