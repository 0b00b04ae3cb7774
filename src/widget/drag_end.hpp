#pragma once
// When a window-manager move of the widget is over. The move belongs to the
// window manager and the page never sees the button's release, so the end is
// read from samples of the pointer's button and the window's place.

#include <chrono>
#include <optional>

#include "widget/geometry_types.hpp"

namespace velaro {

struct DragSample {
  bool button_held = false;
  PhysicalPosition position;
  std::chrono::milliseconds at{0};  // on a monotonic clock
};

// After the release the window manager may still apply the last motion, so
// the drag ends once the window has held still over two samples (or a
// moment after the release at the latest). A pause while the button is held
// is part of the drag; only when the release seems never to come (a desktop
// that hides the button state) does a long stillness end it.
class DragEndDetector {
 public:
  static constexpr std::chrono::milliseconds settle_limit{300};
  static constexpr std::chrono::milliseconds unobserved_release_stillness{10000};

  // True once the drag is over; later samples keep answering true.
  bool feed(const DragSample& sample);

 private:
  std::optional<DragSample> last_;
  std::optional<std::chrono::milliseconds> released_at_;
  std::chrono::milliseconds still_since_{0};
  int still_samples_after_release_ = 0;
  bool over_ = false;
};

}  // namespace velaro
