/*
 * Runs expanding, collapsing and card dragging against a fake window and compares the window's
 * rectangle, the remembered geometry and, for expanding, the requests with literal values. The
 * fixture's window, host and state live for a whole test, so the loops reset what the next row
 * depends on. The numbers follow from the metrics: at scale 1 the margin is 4, the orb 88, the
 * card 328 and the snap distance 24.
 */
#include "app/expand_collapse.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/widget_drag.hpp"
#include "widget_fixture.hpp"

namespace velaro {
namespace {

using enum EdgeSnap;
using testing::collapsed_orb;
using testing::expanded_orb;
using testing::square_at;
using testing::WindowCall;

class ExpandCollapse : public testing::WidgetFixture {};

TEST_F(ExpandCollapse, ExpandGrowsTheCardAwayFromTheOrbsEdges) {
  // On a 1920 by 1080 monitor an orb held to the far corner sits at 1920 - 88 + 4 = 1836 and 1080
  // - 88 + 4 = 996, its margin hanging past the edge. The card shares that end: 1836 + 88 - 328 =
  // 1596 and 996 + 88 - 328 = 756. A free orb at 1700 lacks room, as 1700 + 328 = 2028 passes
  // 1920, so its card starts at 1700 + 88 - 328 = 1460.
  struct Case {
    const char* label;
    WidgetRect window;
    std::optional<WidgetGeometryState> stored;
    // When present, this is the area the card must fit, while the orb is still held to the
    // monitor. With a height of 1040 an orb at y 800 opens upward, at 800 + 88 - 328 = 560. With a
    // height of 300 the largest start would be 300 + 4 - 328 = -24, less than the smallest, -4,
    // and the row expects -4.
    std::optional<WorkAreaPayload> work_area;
    WidgetRect card;
    WidgetGeometryState remembered;
  } cases[] = {
      {"free orb with room to the right and below", square_at(1000, 500, 88), std::nullopt, std::nullopt,
       square_at(1000, 500, 328), expanded_orb(square_at(1000, 500, 328), 1000, 500)},
      {"free orb too close to the right for the card opens leftward", square_at(1700, 500, 88), std::nullopt,
       std::nullopt, square_at(1460, 500, 328), expanded_orb(square_at(1460, 500, 328), 1700, 500)},
      {"orb near the bottom-right corner is snapped first", square_at(1830, 990, 88), std::nullopt, std::nullopt,
       square_at(1596, 756, 328), expanded_orb(square_at(1596, 756, 328), 1836, 996, End, End)},
      {"face flush with the top-left corner", square_at(-4, -4, 88), std::nullopt, std::nullopt, square_at(-4, -4, 328),
       expanded_orb(square_at(-4, -4, 328), -4, -4, Start, Start)},
      {"an orb partly off screen is brought back before its edges are judged", square_at(-50, 400, 88), std::nullopt,
       std::nullopt, square_at(-4, 400, 328), expanded_orb(square_at(-4, 400, 328), -4, 400, Start)},
      {"the work area keeps the card above the system bar", square_at(1000, 800, 88), std::nullopt,
       WorkAreaPayload{{0, 0}, {1920, 1040}}, square_at(1000, 560, 328),
       expanded_orb(square_at(1000, 560, 328), 1000, 800)},
      {"a work area smaller than the card: its top wins", square_at(1000, 100, 88), std::nullopt,
       WorkAreaPayload{{0, 0}, {1920, 300}}, square_at(1000, -4, 328),
       expanded_orb(square_at(1000, -4, 328), 1000, 100)},
      {"the remembered orb is used, not the window's corner", square_at(100, 100, 88), collapsed_orb(1700, 500),
       std::nullopt, square_at(1460, 500, 328), expanded_orb(square_at(1460, 500, 328), 1700, 500)},
      {"a remembered right-edge orb grows the card leftward", square_at(1836, 300, 88), collapsed_orb(1836, 300, End),
       std::nullopt, square_at(1596, 300, 328), expanded_orb(square_at(1596, 300, 328), 1836, 300, End)},
      {"expanding while expanded gives the same card", square_at(1460, 500, 328),
       expanded_orb(square_at(1460, 500, 328), 1700, 500), std::nullopt, square_at(1460, 500, 328),
       expanded_orb(square_at(1460, 500, 328), 1700, 500)},
      {"after a card drag the card's corner is the orb's", square_at(300, 200, 328),
       expanded_orb(square_at(300, 200, 328), 1700, 500, Free, Free, true), std::nullopt, square_at(300, 200, 328),
       expanded_orb(square_at(300, 200, 328), 300, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    window.rect = c.window;
    // Cleared so that the order checked below belongs to this row alone.
    window.requests.clear();
    // Rows without a record must store nullopt, or the previous row's record would decide where
    // the orb is.
    ASSERT_TRUE(state.widget_geometry.replace(c.stored));

    ASSERT_TRUE(expand_widget(host, c.work_area, state));
    EXPECT_EQ(window.rect, c.card);
    EXPECT_EQ(geometry(), c.remembered);
    // The move comes before the resize, and both are sent even when the rectangle is already
    // right, as in the row that expands while expanded.
    EXPECT_EQ(window.requests, (std::vector{WindowCall::SetPosition, WindowCall::SetSize}));
  }
}

TEST_F(ExpandCollapse, CollapseReturnsTheOrbToItsPlaceAndReSnapsIt) {
  // Edges are judged again from the remembered corner, not taken from the record: an orb
  // remembered free at 1850 comes back as End at 1836. They are judged before the corner is
  // clamped, so an orb remembered at 3000 is too far out to snap; it is clamped to 1836 and stays
  // Free. After a card drag to x 10 the orb's face would start at 14, within 24 of the edge, so it
  // snaps to -4.
  struct Case {
    const char* label;
    WidgetRect window;
    std::optional<WidgetGeometryState> stored;
    WidgetGeometryState remembered;
  } cases[] = {
      {"back to where the orb stood", square_at(1460, 500, 328), expanded_orb(square_at(1460, 500, 328), 1700, 500),
       collapsed_orb(1700, 500)},
      {"back to the corner it was snapped to", square_at(1596, 756, 328),
       expanded_orb(square_at(1596, 756, 328), 1836, 996, End, End), collapsed_orb(1836, 996, End, End)},
      {"nothing remembered: the window's corner", square_at(300, 200, 328), std::nullopt, collapsed_orb(300, 200)},
      {"card dragged: the orb lands where the card is", square_at(1596, 756, 328),
       expanded_orb(square_at(1596, 756, 328), 1700, 500, Free, Free, true), collapsed_orb(1596, 756)},
      {"card dragged near the left edge: the orb snaps to it", square_at(10, 200, 328),
       expanded_orb(square_at(10, 200, 328), 1700, 500, Free, Free, true), collapsed_orb(-4, 200, Start)},
      {"collapsing while collapsed re-snaps the remembered orb", square_at(1850, 300, 88), collapsed_orb(1850, 300),
       collapsed_orb(1836, 300, End)},
      {"a remembered orb from a larger monitor is brought back onto this one", square_at(1000, 300, 88),
       collapsed_orb(3000, 300), collapsed_orb(1836, 300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    window.rect = c.window;
    ASSERT_TRUE(state.widget_geometry.replace(c.stored));

    ASSERT_TRUE(collapse_widget(host, state));
    // The window and the remembered orb must agree, since both come from the same plan.
    EXPECT_EQ(window.rect, c.remembered.orb_rect);
    EXPECT_EQ(geometry(), c.remembered);
  }
}

TEST_F(ExpandCollapse, ExpandThenCollapseReturnsTheOrbOnAnyMonitor) {
  // The monitor left of the origin ends at x 0, so an orb at -94 has its face ending at -94 + 88 -
  // 4 = -10 and snaps to 0 - 88 + 4 = -84. At scale 2 the margin is 8, the orb 176, the card 656
  // and the snap distance 48: an orb at 3600 has its face ending at 3768, 72 short of the edge,
  // and stays free.
  struct Case {
    const char* label;
    Monitor monitor;
    WidgetRect orb;
    WidgetRect card;
    WidgetRect orb_after;
  } cases[] = {
      {"free orb", testing::monitor_at(0, 0, 1920, 1080), square_at(1700, 500, 88), square_at(1460, 500, 328),
       square_at(1700, 500, 88)},
      {"snapped orb", testing::monitor_at(0, 0, 1920, 1080), square_at(1830, 990, 88), square_at(1596, 756, 328),
       square_at(1836, 996, 88)},
      {"monitor left of the origin", testing::monitor_at(-1920, 0, 1920, 1080), square_at(-94, 500, 88),
       square_at(-324, 500, 328), square_at(-84, 500, 88)},
      {"scale 2 above and left of the origin", testing::monitor_at(-3840, -2160, 3840, 2160, 2.0),
       square_at(-200, -190, 176), square_at(-648, -648, 656), square_at(-168, -168, 176)},
      {"scale 2, free orb near no edge", testing::monitor_at(0, 0, 3840, 2160, 2.0), square_at(3600, 1900, 176),
       square_at(3120, 1420, 656), square_at(3600, 1900, 176)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    window.monitors = {c.monitor};
    window.rect = c.orb;
    // With no record the first expand settles the orb from the window's corner. The second round
    // starts from the record that the collapse left, and must lead to the same places.
    ASSERT_TRUE(state.widget_geometry.replace(std::nullopt));

    ASSERT_TRUE(expand_widget(host, std::nullopt, state));
    EXPECT_EQ(window.rect, c.card);
    ASSERT_TRUE(collapse_widget(host, state));
    EXPECT_EQ(window.rect, c.orb_after);
    // A second round changes nothing.
    ASSERT_TRUE(expand_widget(host, std::nullopt, state));
    EXPECT_EQ(window.rect, c.card);
    ASSERT_TRUE(collapse_widget(host, state));
    EXPECT_EQ(window.rect, c.orb_after);
  }
}

TEST_F(ExpandCollapse, ADraggedCardBecomesTheOrbsNewPlace) {
  // A card dropped at (1700, 900) is pushed back to the last start allowed, 1920 + 4 - 328 = 1596
  // and 1080 + 4 - 328 = 756. One dropped at x 10 stays there, because cards are not snapped; the
  // collapse then snaps the orb to -4.
  struct Case {
    PhysicalPosition dropped;
    WidgetRect card_after_drop;
    WidgetRect orb_after_collapse;
  } cases[] = {
      {{1700, 900}, square_at(1596, 756, 328), square_at(1596, 756, 88)},
      {{300, 200}, square_at(300, 200, 328), square_at(300, 200, 88)},
      {{10, 200}, square_at(10, 200, 328), square_at(-4, 200, 88)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dropped at " << c.dropped.x << ", " << c.dropped.y);
    window.rect = square_at(1000, 500, 88);
    ASSERT_TRUE(state.widget_geometry.replace(std::nullopt));
    // Leaves a record with the orb at (1000, 500). The drag must mark it stale, or the collapse
    // would send the orb back there.
    ASSERT_TRUE(expand_widget(host, std::nullopt, state));

    ASSERT_TRUE(begin_widget_drag(host, state));
    window.rect.x = c.dropped.x;  // the platform's drag moves the window
    window.rect.y = c.dropped.y;
    // The new corner has to be in place before this call, which judges where the card came to
    // rest.
    ASSERT_TRUE(finish_widget_drag(host, state));
    EXPECT_EQ(window.rect, c.card_after_drop);

    ASSERT_TRUE(collapse_widget(host, state));
    EXPECT_EQ(window.rect, c.orb_after_collapse);
  }
}

TEST_F(ExpandCollapse, WithoutAMonitorOnlyResizeInPlace) {
  window.monitors.clear();
  // The record lies far from the window, so using it by mistake would show in the rectangle.
  const auto untouched = collapsed_orb(1700, 500);
  remember(untouched);
  window.rect = square_at(50, 60, 88);

  // The work area is too small for the card, so the unchanged corner (50, 60) shows that it is
  // ignored too. The sizes 328 and 88 are those of scale 1.0, used when no monitor is known.
  ASSERT_TRUE(expand_widget(host, WorkAreaPayload{{0, 0}, {100, 100}}, state));
  EXPECT_EQ(window.rect, square_at(50, 60, 328));
  EXPECT_EQ(geometry(), untouched);

  ASSERT_TRUE(collapse_widget(host, state));
  EXPECT_EQ(window.rect, square_at(50, 60, 88));
  EXPECT_EQ(geometry(), untouched);
}

// Expand from a remembered orb at (1700, 500) and collapse from the matching
// card, each with one fault.
TEST_F(ExpandCollapse, FailuresSayWhyAndLeaveTheRecordOrTheWindowAsDescribed) {
  // The queries run before anything is stored, so the first four rows of each operation expect the
  // old record. The record is stored before the requests are sent, so after a refused request it
  // describes the planned place, not the window's.
  enum class Op { Expand, Collapse };
  struct Case {
    const char* label;
    Op op;
    bool window_missing;
    std::optional<WindowCall> refused;
    const char* message;
    bool record_updated;  // the new geometry was stored before the window refused
    // A refused move leaves the old rectangle. A refused resize leaves the new corner with the old
    // size, such as (1460, 500) still 88 wide.
    WidgetRect window_after;
  } cases[] = {
      {"expand, no window", Op::Expand, true, {}, "widget window missing", false, square_at(1700, 500, 88)},
      {"expand, position unknown", Op::Expand, false, WindowCall::OuterPosition, "failed to read widget position",
       false, square_at(1700, 500, 88)},
      {"expand, size unknown", Op::Expand, false, WindowCall::OuterSize, "failed to read widget size", false,
       square_at(1700, 500, 88)},
      {"expand, monitor unknown", Op::Expand, false, WindowCall::CurrentMonitor, "failed to read monitor", false,
       square_at(1700, 500, 88)},
      {"expand, move refused", Op::Expand, false, WindowCall::SetPosition, "failed to position widget", true,
       square_at(1700, 500, 88)},
      {"expand, resize refused after the move", Op::Expand, false, WindowCall::SetSize, "failed to resize widget", true,
       square_at(1460, 500, 88)},
      {"collapse, no window", Op::Collapse, true, {}, "widget window missing", false, square_at(1460, 500, 328)},
      {"collapse, position unknown", Op::Collapse, false, WindowCall::OuterPosition, "failed to read widget position",
       false, square_at(1460, 500, 328)},
      {"collapse, size unknown", Op::Collapse, false, WindowCall::OuterSize, "failed to read widget size", false,
       square_at(1460, 500, 328)},
      {"collapse, monitor unknown", Op::Collapse, false, WindowCall::CurrentMonitor, "failed to read monitor", false,
       square_at(1460, 500, 328)},
      {"collapse, move refused", Op::Collapse, false, WindowCall::SetPosition, "failed to position widget", true,
       square_at(1460, 500, 328)},
      {"collapse, resize refused after the move", Op::Collapse, false, WindowCall::SetSize, "failed to resize widget",
       true, square_at(1700, 500, 328)},
  };
  // Expanding from the first record gives the second and collapsing from the second gives the
  // first, so the pair serves as before and after in both directions.
  const auto collapsed = collapsed_orb(1700, 500);
  const auto expanded = expanded_orb(square_at(1460, 500, 328), 1700, 500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const bool expanding = c.op == Op::Expand;
    const auto before = expanding ? collapsed : expanded;
    const auto after = expanding ? expanded : collapsed;
    remember(before);
    window.rect = expanding ? square_at(1700, 500, 88) : square_at(1460, 500, 328);
    host.has_window = !c.window_missing;
    // Refusals set by the previous row would otherwise still apply.
    window.refused.clear();
    if (c.refused) window.refused.insert(*c.refused);

    const Status result = expanding ? expand_widget(host, std::nullopt, state) : collapse_widget(host, state);
    // Stops the test on an unexpected success, since the message read next belongs to a failed
    // Status.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(geometry(), c.record_updated ? after : before);
    EXPECT_EQ(window.rect, c.window_after);
  }
}

TEST_F(ExpandCollapse, ABrokenGeometryLockReadsAsEmptyAndIsNotWritten) {
  remember(collapsed_orb(100, 100));  // would open the card at the top-left if it were read
  // Broken after the record is stored, so that there is an old value that could be misread.
  testing::break_lock(state.widget_geometry);
  window.rect = square_at(1700, 500, 88);

  ASSERT_TRUE(expand_widget(host, std::nullopt, state));
  // Derived from the window's own corner: 1700 + 88 - 328 = 1460.
  EXPECT_EQ(window.rect, square_at(1460, 500, 328));
  // Had the expand stored its record, this would return the orb to 1700 instead of leaving it at
  // 1460.
  ASSERT_TRUE(collapse_widget(host, state));
  // Nothing remembered: the orb lands where the card's corner was.
  EXPECT_EQ(window.rect, square_at(1460, 500, 88));
  // Neither operation may clear the broken state on its way.
  EXPECT_TRUE(state.widget_geometry.broken());
}

}  // namespace
}  // namespace velaro
