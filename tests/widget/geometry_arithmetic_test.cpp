/*
 * Pixel arithmetic for the widget is checked with tables of inputs and exact results. Scale
 * becomes margin, window sides and snap distance; the other tests take such values as plain
 * arguments to clamp a position, move it to chosen edges, or detect which edges it is near.
 * Throughout, the window includes a margin around its face, so a face flush with a monitor edge
 * puts the window corner outside by that margin. Rows at the ends of the 32-bit range check that
 * sums do not overflow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "widget/edge_geometry.hpp"
#include "widget/widget_metrics.hpp"

#include "testing/geometry_printing.hpp"

namespace velaro {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t unsigned_max = std::numeric_limits<std::uint32_t>::max();

const ScreenArea full_hd{{0, 0}, {1920, 1080}};

// The orb is its rounded face plus two margins, so rounding happens before the sum: at 1.125 the
// face is 90 and the margin 5, giving 100. The card works alike with 320 per unit of scale. At
// scale 0 face and margin are each raised to 1, hence 3.
TEST(WidgetMetrics, FollowTheMonitorScale) {
  struct Case {
    double scale;
    WidgetMetrics expected;  // margin, orb, card, snap distance
  } cases[] = {
      {1.0, {4, 88, 328, 24}},
      {2.0, {8, 176, 656, 48}},
      {1.25, {5, 110, 410, 30}},
      {1.5, {6, 132, 492, 36}},
      // 4.5 rounds away from zero to 5, not to the even 4.
      {1.125, {5, 100, 370, 27}},
      // 1.5 rounds to 2; 0.25 rounds to 0 and is raised to 1.
      {0.0625, {1, 7, 22, 2}},
      {0.1, {1, 10, 34, 2}},
      // Nothing is ever smaller than one pixel.
      {0.0, {1, 3, 3, 1}},
      {-2.0, {1, 3, 3, 1}},
      {std::nan(""), {1, 3, 3, 1}},
      // Limited to the unsigned 32-bit range, the border included.
      {1e12, {unsigned_max, unsigned_max, unsigned_max, unsigned_max}},
      {std::numeric_limits<double>::infinity(), {unsigned_max, unsigned_max, unsigned_max, unsigned_max}},
  };
  for (const auto& c : cases) EXPECT_EQ(widget_metrics(c.scale), c.expected) << "scale " << c.scale;
}

// On each axis the corner may run from the monitor start minus the margin to the monitor end plus
// the margin minus the window side. For full_hd and side 88 that is -4 to 1836 across (1920 + 4 -
// 88) and -4 to 996 down. With side 328 on a 200 pixel monitor the upper end is -124, below the
// lower end of -4; the lower end then wins, so the face's top-left corner stays visible.
TEST(ClampPositionToMonitor, KeepsTheWindowWithinAMarginOfTheMonitor) {
  struct Case {
    const char* label;
    PhysicalPosition in;
    // Side of the whole window, margins included, not of the face.
    std::uint32_t side;
    ScreenArea monitor;
    PhysicalPosition out;
  } cases[] = {
      {"inside stays", {1000, 500}, 88, full_hd, {1000, 500}},
      {"face flush top-left stays", {-4, -4}, 88, full_hd, {-4, -4}},
      {"one past the margin comes back", {-5, -5}, 88, full_hd, {-4, -4}},
      {"face flush bottom-right stays", {1836, 996}, 88, full_hd, {1836, 996}},
      {"one past the bottom-right margin comes back", {1837, 997}, 88, full_hd, {1836, 996}},
      {"far off to the left", {-50, 400}, 88, full_hd, {-4, 400}},
      {"card side", {1700, 900}, 328, full_hd, {1596, 756}},
      {"monitor left of and above the primary", {-2000, 900}, 88, {{-1920, -200}, {1920, 1080}}, {-1924, 796}},
      {"monitor smaller than the face: the lower end wins", {500, -300}, 328, {{0, 0}, {200, 200}}, {-4, -4}},
      {"exactly face-sized monitor has one place", {7, 7}, 328, {{0, 0}, {320, 320}}, {-4, -4}},
      {"upper end beyond 32 bits is held at the largest position",
       {int_max, 0},
       88,
       {{int_max - 10, 0}, {1000, 1000}},
       {int_max, 0}},
      {"lower end below 32 bits is held at the smallest position",
       {int_min, 0},
       88,
       {{int_min, 0}, {1000, 1000}},
       {int_min, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_position_to_monitor(c.in, {c.side, c.side}, c.monitor, 4), c.out) << c.label;
  }
}

// A held axis ignores the incoming coordinate: {100, 100} with Start and End becomes {-4, 996},
// the two ends of the clamp range. Just the Free axes depend on where the window was.
TEST(SnapPosition, MovesHeldAxesToTheirEdgeAndClampsFreeOnes) {
  using enum EdgeSnap;
  struct Case {
    const char* label;
    PhysicalPosition in;
    EdgePair edges;
    std::uint32_t side;
    ScreenArea monitor;
    PhysicalPosition out;
  } cases[] = {
      {"free on both axes is the plain clamp", {-50, 400}, {Free, Free}, 88, full_hd, {-4, 400}},
      {"free inside stays", {1000, 500}, {Free, Free}, 88, full_hd, {1000, 500}},
      {"right edge, free vertically", {1850, 300}, {End, Free}, 88, full_hd, {1836, 300}},
      {"left and bottom", {100, 100}, {Start, End}, 88, full_hd, {-4, 996}},
      {"bottom-right corner", {1830, 990}, {End, End}, 88, full_hd, {1836, 996}},
      {"free axis is still clamped", {2500, 100}, {Free, Start}, 88, full_hd, {1836, -4}},
      {"larger window on a larger monitor", {3700, 10}, {End, Start}, 176, {{0, 0}, {3840, 2160}}, {3668, -4}},
      {"monitor smaller than the face: the lower end wins even for End",
       {0, 0},
       {End, End},
       328,
       {{0, 0}, {200, 200}},
       {-4, -4}},
  };
  for (const auto& c : cases) {
    // The margin is 4 in every row, also for side 176, so the right end there is 3840 + 4 - 176 =
    // 3668.
    EXPECT_EQ(snap_position(c.in, {c.side, c.side}, c.edges, c.monitor, 4), c.out) << c.label;
  }
}

// Distance is measured from the face, not the window, and counts the same on both sides of an
// edge. At x 1850 the face ends at 1850 + 88 - 4 = 1934, 14 past the edge of 1920, so it is End.
// At x -50 the face starts at -46, more than 24 away, so it is Free.
TEST(DetectEdges, HoldsTheFaceToEdgesWithinTheSnapDistance) {
  using enum EdgeSnap;
  // Both edges can be in reach at once here. At x 20 the face spans 24 to 104, 24 from either
  // edge, and the tie goes to Start; at x 21 the right edge is nearer, 23 against 25.
  const ScreenArea narrow{{0, 0}, {128, 1080}};  // two snap distances plus the face
  struct Case {
    const char* label;
    PhysicalPosition at;
    std::uint32_t side;
    ScreenArea monitor;
    std::uint32_t margin;
    std::uint32_t snap;
    EdgePair expected;
  } cases[] = {
      {"face flush left", {-4, 500}, 88, full_hd, 4, 24, {Start, Free}},
      {"24 from the left still counts as near", {20, 500}, 88, full_hd, 4, 24, {Start, Free}},
      {"25 from the left is free", {21, 500}, 88, full_hd, 4, 24, {Free, Free}},
      {"14 from the right", {1850, 300}, 88, full_hd, 4, 24, {End, Free}},
      {"near the bottom-right corner", {1830, 990}, 88, full_hd, 4, 24, {End, End}},
      {"far past the left edge is not near it", {-50, 400}, 88, full_hd, 4, 24, {Free, Free}},
      {"past the top by exactly the snap distance", {1000, -28}, 88, full_hd, 4, 24, {Free, Start}},
      {"midway on a narrow monitor snaps left", {20, 500}, 88, narrow, 4, 24, {Start, Free}},
      {"nearer the right on a narrow monitor", {21, 500}, 88, narrow, 4, 24, {End, Free}},
      {"nearer the left on a narrow monitor", {19, 500}, 88, narrow, 4, 24, {Start, Free}},
      {"right edge of a monitor left of the origin", {-94, 500}, 88, {{-1920, 0}, {1920, 1080}}, 4, 24, {End, Free}},
      {"scale 2: 48 from the right is near", {3624, 1000}, 176, {{0, 0}, {3840, 2160}}, 8, 48, {End, Free}},
      {"scale 2: 49 from the right is free", {3623, 1000}, 176, {{0, 0}, {3840, 2160}}, 8, 48, {Free, Free}},
      {"positions at the ends of the 32-bit range", {int_min, int_max}, 88, full_hd, 4, 24, {Free, Free}},
  };
  for (const auto& c : cases) {
    // The snap distance itself is included: at scale 2, x 3624 puts the face end at 3792, exactly
    // 48 from 3840, and one pixel less is Free.
    EXPECT_EQ(detect_edges(c.at, c.side, c.monitor, c.margin, c.snap), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace velaro
