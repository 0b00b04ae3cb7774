/*
 * Checks that presence_change reports a change only when the session goes between open and away,
 * where away means locked, under the screen saver, or both.
 */
#include "app/session_presence.hpp"

#include <gtest/gtest.h>

namespace velaro {
namespace {

TEST(PresenceChange, AwayWhileLockedOrUnderTheScreenSaverBackWhenNeitherHolds) {
  // The first flag is the lock, the second the screen saver.
  constexpr SessionSignals open{false, false}, locked{true, false}, saver{false, true}, both{true, true};
  struct Case {
    const char* what;
    SessionSignals before, after;
    PresenceChange change;
  };
  // What counts is whether either flag is set before and after, not which one: from both to saver
  // the lock ends, but the session is still away, so the result is none.
  const Case cases[] = {
      {"the session locks", open, locked, PresenceChange::went_away},
      {"the screen saver starts", open, saver, PresenceChange::went_away},
      {"both at once", open, both, PresenceChange::went_away},
      {"the screen saver starts on the locked session", locked, both, PresenceChange::none},
      {"the session locks under the screen saver", saver, both, PresenceChange::none},
      {"unlocked while the screen saver still runs", both, saver, PresenceChange::none},
      {"the screen saver stops on the locked session", both, locked, PresenceChange::none},
      {"the screen saver stops", saver, open, PresenceChange::came_back},
      {"the session unlocks", locked, open, PresenceChange::came_back},
      {"both end at once", both, open, PresenceChange::came_back},
      {"nothing changes", open, open, PresenceChange::none},
      {"told again that it is locked", locked, locked, PresenceChange::none},
  };
  for (const Case& c : cases) EXPECT_EQ(presence_change(c.before, c.after), c.change) << c.what;
}

}  // namespace
}  // namespace velaro
