/*
 * Checks what a drag of the widget leaves behind: where the window rests, what geometry is
 * remembered and which face is noted. `begin_widget_drag` notes in `state.drag_mode` whether the
 * orb or the card is being dragged, the test then moves the fake window itself, and
 * `finish_widget_drag` takes the note and corrects the resting place. An orb snaps to near edges
 * and has its record rewritten, while a card is only pulled back onto its monitor. A finish
 * without a note judges the face by the window's size. The failure tests pin which of these slots
 * are already changed when a window call is refused.
 */
#include "app/widget_drag.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "widget_fixture.hpp"

namespace velaro {
namespace {

using enum EdgeSnap;
using testing::collapsed_orb;
using testing::expanded_orb;
using testing::square_at;
using testing::WindowCall;

// Adds the drag itself to the shared fixture, which supplies the state, the fake window and one
// 1920 x 1080 monitor at scale 1.
class WidgetDrag : public testing::WidgetFixture {
 protected:
  // The platform's native drag moves the window between the two brackets.
  void drag_to(PhysicalPosition dropped) {
    // An assertion in a helper leaves only the helper, so a failed begin is reported but the
    // calling test carries on.
    ASSERT_TRUE(begin_widget_drag(host, state));
    window.rect.x = dropped.x;
    window.rect.y = dropped.y;
    // From here the log holds only what the finish asks for, so a test can compare it with an
    // exact list.
    window.requests.clear();
  }
};

// The snapped places overhang the monitor by 4 pixels: 1836 + 88 = 1924 on a width of 1920, and
// 996 + 88 = 1084 on a height of 1080. The same overhang is the limit for an orb that is merely
// clamped, which is why -50 comes back to -4 with its edge still Free.
TEST_F(WidgetDrag, ADroppedOrbIsHeldToTheEdgesItWasLeftNear) {
  struct Case {
    const char* label;
    PhysicalPosition dropped;
    WidgetGeometryState remembered;
  } cases[] = {
      {"near the right edge", {1850, 300}, collapsed_orb(1836, 300, End)},
      {"in the open", {600, 400}, collapsed_orb(600, 400)},
      {"partly off screen but too far from the edge to snap: only clamped", {-50, 400}, collapsed_orb(-4, 400)},
      {"into the bottom-right corner", {1830, 990}, collapsed_orb(1836, 996, End, End)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Window and record are put back together for each case, since the finish of the previous one
    // changed both.
    window.rect = square_at(1000, 500, 88);
    remember(collapsed_orb(1000, 500));
    drag_to(c.dropped);

    ASSERT_TRUE(finish_widget_drag(host, state));
    EXPECT_EQ(window.rect, c.remembered.orb_rect);
    EXPECT_EQ(window.requests, std::vector{WindowCall::SetPosition});  // moved, never resized
    EXPECT_EQ(geometry(), c.remembered);
    // A finish that succeeds uses up the note, so it cannot decide the face of a later drag.
    EXPECT_EQ(drag_mode(), std::nullopt);
  }
}

// A card may overhang by the same 4 pixels as the orb: 1596 + 328 = 1924 and 756 + 328 = 1084. At
// scale 2 the overhang doubles: the monitor's right edge is at 0 and -648 + 656 = 8, while at the
// bottom 1512 + 656 = 2168 on a height of 2160. In the record only the card's rectangle and the
// moved flag change; the orb's place and edges stay as they were.
TEST_F(WidgetDrag, ADroppedCardIsOnlyKeptOnItsMonitor) {
  struct Case {
    const char* label;
    Monitor monitor;
    std::optional<WidgetGeometryState> stored;
    WidgetRect card;
    PhysicalPosition dropped;
    WidgetRect card_after;
    std::optional<WidgetGeometryState> remembered;
  } cases[] = {
      {"past the bottom-right: the card comes back, the orb's record is kept but marked stale",
       testing::monitor_at(0, 0, 1920, 1080),
       expanded_orb(square_at(1000, 500, 328), 1000, 500),
       square_at(1000, 500, 328),
       {1700, 900},
       square_at(1596, 756, 328),
       expanded_orb(square_at(1596, 756, 328), 1000, 500, Free, Free, true)},
      {"near an edge it is not snapped",
       testing::monitor_at(0, 0, 1920, 1080),
       expanded_orb(square_at(-4, -4, 328), -4, -4, Start, Start),
       square_at(-4, -4, 328),
       {10, 10},
       square_at(10, 10, 328),
       expanded_orb(square_at(10, 10, 328), -4, -4, Start, Start, true)},
      {"nothing remembered: moved, and still nothing remembered",
       testing::monitor_at(0, 0, 1920, 1080),
       std::nullopt,
       square_at(1000, 500, 328),
       {1700, 900},
       square_at(1596, 756, 328),
       std::nullopt},
      {"scale 2 monitor left of the origin",
       testing::monitor_at(-3840, 0, 3840, 2160, 2.0),
       std::nullopt,
       square_at(-1000, 500, 656),
       {-100, 1800},
       square_at(-648, 1512, 656),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    window.monitors = {c.monitor};
    window.rect = c.card;
    // Replaced directly rather than through `remember`, because some cases start with an empty
    // slot.
    ASSERT_TRUE(state.widget_geometry.replace(c.stored));
    drag_to(c.dropped);

    ASSERT_TRUE(finish_widget_drag(host, state));
    EXPECT_EQ(window.rect, c.card_after);
    // Holds for the case near the edge too: the card already lies where it was dropped, yet one
    // SetPosition is still requested.
    EXPECT_EQ(window.requests, std::vector{WindowCall::SetPosition});
    EXPECT_EQ(geometry(), c.remembered);
  }
}

// A press on the card's figures starts a drag that never moves the window: the
// card stays where it opened and the orb keeps its own (snapped) place.
TEST_F(WidgetDrag, ACardThatDidNotMoveIsNoDrag) {
  // The orb is snapped to the right edge here. Were this press taken for a move, the moved flag
  // would be set and the orb's place would count as stale.
  const WidgetGeometryState opened = expanded_orb(square_at(1596, 300, 328), 1836, 300, End, Free);
  window.rect = square_at(1596, 300, 328);
  remember(opened);
  drag_to({1596, 300});

  ASSERT_TRUE(finish_widget_drag(host, state));
  EXPECT_EQ(window.rect, square_at(1596, 300, 328));
  EXPECT_TRUE(window.requests.empty());
  EXPECT_EQ(geometry(), opened);
  EXPECT_FALSE(geometry()->moved_while_expanded);
}

// A record decides alone, whatever the window measures. Without one, the window counts as the orb
// while both sides are at most the orb's side plus 2 pixels. The slack is not scaled: at scale 1
// the limit is 88 + 2 = 90, at scale 2 it is 176 + 2 = 178. One side over the limit is enough to
// make it a card, as 91 x 88 and 88 x 328 show.
TEST_F(WidgetDrag, BeginNotesTheFaceFromTheRecordOrElseTheWindowSize) {
  struct Case {
    const char* label;
    Monitor monitor;
    std::optional<WidgetGeometryState> stored;
    PhysicalSize window_size;
    WidgetMode noted;
  } cases[] = {
      {"orb-sized window", testing::monitor_at(0, 0, 1920, 1080), std::nullopt, {88, 88}, WidgetMode::Collapsed},
      {"two pixels of slack still count as the orb",
       testing::monitor_at(0, 0, 1920, 1080),
       std::nullopt,
       {90, 90},
       WidgetMode::Collapsed},
      {"three pixels more is the card",
       testing::monitor_at(0, 0, 1920, 1080),
       std::nullopt,
       {91, 88},
       WidgetMode::Expanded},
      {"taller than the orb is the card",
       testing::monitor_at(0, 0, 1920, 1080),
       std::nullopt,
       {88, 328},
       WidgetMode::Expanded},
      {"card-sized window", testing::monitor_at(0, 0, 1920, 1080), std::nullopt, {328, 328}, WidgetMode::Expanded},
      {"scale 2: 178 is still the orb",
       testing::monitor_at(0, 0, 3840, 2160, 2.0),
       std::nullopt,
       {178, 178},
       WidgetMode::Collapsed},
      {"scale 2: 179 is the card",
       testing::monitor_at(0, 0, 3840, 2160, 2.0),
       std::nullopt,
       {179, 179},
       WidgetMode::Expanded},
      {"the record wins over a card-sized window",
       testing::monitor_at(0, 0, 1920, 1080),
       collapsed_orb(600, 400),
       {328, 328},
       WidgetMode::Collapsed},
      {"the record wins over an orb-sized window",
       testing::monitor_at(0, 0, 1920, 1080),
       expanded_orb(square_at(600, 400, 328), 600, 400),
       {88, 88},
       WidgetMode::Expanded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    window.monitors = {c.monitor};
    window.rect = {600, 400, c.window_size.width, c.window_size.height};
    window.requests.clear();
    ASSERT_TRUE(state.widget_geometry.replace(c.stored));

    ASSERT_TRUE(begin_widget_drag(host, state));
    EXPECT_EQ(drag_mode(), c.noted);
    // Beginning a drag reads the window but asks it to change nothing.
    EXPECT_TRUE(window.requests.empty());
  }
}

// Four steps share one state, so each sets the window, and where it matters the record, before it
// acts.
TEST_F(WidgetDrag, FinishUsesTheNotedFaceAndFallsBackToTheWindowSize) {
  // Noted as a card, though the window is orb-sized by the time it rests:
  // kept on the monitor as a card, not snapped as an orb.
  window.rect = square_at(1000, 500, 328);
  drag_to({1850, 300});
  // The card's nominal side of 328 still sets the limit, not the 88 pixels measured: 1924 - 328 =
  // 1596. Judged as an orb, the window would have snapped to 1836.
  window.rect.width = window.rect.height = 88;
  ASSERT_TRUE(finish_widget_drag(host, state));
  EXPECT_EQ(window.rect, square_at(1596, 300, 88));

  // Without a begin: a 90-pixel window is an orb (moved, not resized) ...
  window.rect = square_at(1850, 300, 90);
  ASSERT_TRUE(state.widget_geometry.replace(std::nullopt));
  ASSERT_TRUE(finish_widget_drag(host, state));
  // The place is worked out for a side of 88 although the window keeps its 90 pixels, and the
  // record below stores the 88-pixel orb as well.
  EXPECT_EQ(window.rect, square_at(1836, 300, 90));
  EXPECT_EQ(geometry(), collapsed_orb(1836, 300, End));

  // ... and a 328-pixel one a card.
  window.rect = square_at(1700, 900, 328);
  // The orb finish above stored a record; it is cleared so that only the window's size tells the
  // face.
  ASSERT_TRUE(state.widget_geometry.replace(std::nullopt));
  ASSERT_TRUE(finish_widget_drag(host, state));
  EXPECT_EQ(window.rect, square_at(1596, 756, 328));

  // A second begin replaces the first.
  window.rect = square_at(600, 400, 88);
  // Notes the orb, as the card finish above stored nothing and the window is 88 pixels wide.
  ASSERT_TRUE(begin_widget_drag(host, state));
  window.rect = square_at(600, 400, 328);
  ASSERT_TRUE(begin_widget_drag(host, state));
  EXPECT_EQ(drag_mode(), WidgetMode::Expanded);
}

// Having no monitor counts as success, unlike a refused monitor query, which is an error. The
// finish gives up before it takes the note, so the note is still there afterwards.
TEST_F(WidgetDrag, FinishWithoutAMonitorChangesNothing) {
  window.rect = square_at(1850, 300, 88);
  remember(collapsed_orb(1000, 500));
  ASSERT_TRUE(begin_widget_drag(host, state));
  window.monitors.clear();
  window.requests.clear();

  ASSERT_TRUE(finish_widget_drag(host, state));
  EXPECT_EQ(window.rect, square_at(1850, 300, 88));
  EXPECT_TRUE(window.requests.empty());
  EXPECT_EQ(geometry(), collapsed_orb(1000, 500));
  EXPECT_EQ(drag_mode(), WidgetMode::Collapsed);
}

// Every case starts with an orb at (1850, 300), remembered at (1000, 500), and
// `drag_mode` noting a card from an earlier begin.
TEST_F(WidgetDrag, FailuresSayWhyAndLeaveTheSlotsAsDescribed) {
  enum class Op { Begin, Finish };
  struct Case {
    const char* label;
    Op op;
    bool window_missing;
    std::optional<WindowCall> refused;
    const char* message;
    std::optional<WidgetMode> drag_mode_after;
  } cases[] = {
      {"begin, no window", Op::Begin, true, {}, "widget window missing", WidgetMode::Expanded},
      {"begin, position unknown", Op::Begin, false, WindowCall::OuterPosition, "failed to read widget position",
       WidgetMode::Expanded},
      {"begin, size unknown", Op::Begin, false, WindowCall::OuterSize, "failed to read widget size",
       WidgetMode::Expanded},
      {"begin, monitor unknown", Op::Begin, false, WindowCall::CurrentMonitor, "failed to read monitor",
       WidgetMode::Expanded},
      {"finish, no window", Op::Finish, true, {}, "widget window missing", WidgetMode::Expanded},
      {"finish, position unknown", Op::Finish, false, WindowCall::OuterPosition, "failed to read widget position",
       WidgetMode::Expanded},
      {"finish, size unknown", Op::Finish, false, WindowCall::OuterSize, "failed to read widget size",
       WidgetMode::Expanded},
      {"finish, monitor unknown", Op::Finish, false, WindowCall::CurrentMonitor, "failed to read monitor",
       WidgetMode::Expanded},
      // The noted face was already taken when the move was refused.
      {"finish, move refused", Op::Finish, false, WindowCall::SetPosition, "failed to position widget", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    window.rect = square_at(1850, 300, 88);
    remember(collapsed_orb(1000, 500));
    // The note disagrees with the collapsed record on purpose: a begin that got as far as noting
    // would change it to Collapsed, so Expanded afterwards shows that it failed earlier.
    ASSERT_TRUE(state.drag_mode.replace(WidgetMode::Expanded));
    host.has_window = !c.window_missing;
    // The fake window is shared by the cases, so an earlier refusal has to be lifted first.
    window.refused.clear();
    if (c.refused) window.refused.insert(*c.refused);

    const Status result = c.op == Op::Begin ? begin_widget_drag(host, state) : finish_widget_drag(host, state);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(window.rect, square_at(1850, 300, 88));
    EXPECT_EQ(geometry(), collapsed_orb(1000, 500));
    EXPECT_EQ(drag_mode(), c.drag_mode_after);
  }
}

// The orb would have snapped to 1836 with its right edge noted. The record is written only after
// the window has accepted the move, so a refusal leaves the old place remembered and the window
// where it was dropped.
TEST_F(WidgetDrag, ARefusedOrbMoveStoresNothing) {
  window.rect = square_at(1000, 500, 88);
  remember(collapsed_orb(1000, 500));
  drag_to({1850, 300});
  window.refused = {WindowCall::SetPosition};

  const Status result = finish_widget_drag(host, state);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to position widget");
  EXPECT_EQ(window.rect, square_at(1850, 300, 88));
  EXPECT_EQ(geometry(), collapsed_orb(1000, 500));
}

// Both slots are conveniences for the drag: a broken lock costs the note or the record, but both
// calls still report success.
TEST_F(WidgetDrag, BrokenSlotLocksNeverStopTheDrag) {
  // A broken mode slot: the begin cannot note anything, the finish judges by
  // the window size.
  testing::break_lock(state.drag_mode);
  window.rect = square_at(1000, 500, 328);
  ASSERT_TRUE(begin_widget_drag(host, state));
  window.rect.x = 1700;
  window.rect.y = 900;
  ASSERT_TRUE(finish_widget_drag(host, state));
  EXPECT_EQ(window.rect, square_at(1596, 756, 328));

  // A broken geometry slot: the orb still snaps, nothing is stored.
  testing::break_lock(state.widget_geometry);
  window.rect = square_at(1850, 300, 88);
  ASSERT_TRUE(finish_widget_drag(host, state));
  EXPECT_EQ(window.rect, square_at(1836, 300, 88));
  EXPECT_TRUE(state.widget_geometry.broken());
}

}  // namespace
}  // namespace velaro
