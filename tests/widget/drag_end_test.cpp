/*
 * Timed samples of button state and window position go into a DragEndDetector, and the tests check
 * at which one it reports the drag over. Table rows pass through ended_at, which builds the
 * samples and gives the first reporting index. A second test feeds the detector directly to show
 * that the result lasts.
 */
#include "widget/drag_end.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velaro {
namespace {

using namespace std::chrono_literals;

// at_ms counts from the start of the row, not from the previous step.
struct Step {
  bool held;
  int x;
  int at_ms;
};

// The index of the sample at which the drag was over, or -1.
int ended_at(const std::vector<Step>& steps) {
  DragEndDetector detector;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const DragSample sample{steps[i].held, {steps[i].x, 0}, std::chrono::milliseconds(steps[i].at_ms)};
    // Stopping here means an expected 4 also proves that samples 0 to 3 reported nothing.
    if (detector.feed(sample)) return static_cast<int>(i);
  }
  return -1;
}

TEST(DragEnd, EndsAfterTheReleaseOnceTheWindowHoldsStill) {
  struct Case {
    const char* label;
    std::vector<Step> steps;
    int ended;
  };
  // In the settle limit row the release comes at 25: 225 ms later the drag is still on, 300 ms
  // later it is over.
  const Case cases[] = {
      {"release, then two still samples",
       {{true, 0, 0}, {true, 40, 25}, {false, 80, 50}, {false, 80, 75}, {false, 80, 100}},
       4},
      {"the window manager applies the last motion after the release",
       {{true, 0, 0}, {false, 40, 25}, {false, 90, 50}, {false, 90, 75}, {false, 90, 100}},
       4},
      {"a half-second pause with the button held is no end",
       {{true, 0, 0}, {true, 50, 25}, {true, 50, 300}, {true, 50, 525}, {true, 120, 550}, {false, 200, 575}},
       -1},
      {"a window that keeps moving after the release ends at the settle limit",
       {{true, 0, 0}, {false, 1, 25}, {false, 2, 125}, {false, 3, 250}, {false, 4, 325}},
       4},
      {"a release that is never seen ends after a long stillness",
       {{true, 0, 0}, {true, 10, 25}, {true, 10, 9000}, {true, 10, 10025}},
       3},
      {"a press that never moves still ends at the release",
       {{true, 0, 0}, {true, 0, 100}, {false, 0, 125}, {false, 0, 150}, {false, 0, 175}},
       4},
  };
  for (const auto& c : cases) EXPECT_EQ(ended_at(c.steps), c.ended) << c.label;
}

TEST(DragEnd, StaysOverOnceOver) {
  DragEndDetector detector;
  for (int at : {0, 25, 50}) (void)detector.feed({false, {0, 0}, std::chrono::milliseconds(at)});
  // Held and moved, this sample shows no end by itself, so true must come from the earlier ones.
  EXPECT_TRUE(detector.feed({true, {5, 0}, 75ms}));
}

}  // namespace
}  // namespace velaro
