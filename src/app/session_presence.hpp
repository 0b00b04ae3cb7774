#pragma once
// Whether anybody is at the session: nobody is while it is locked or its
// screen saver runs. Then the figures are on no screen, and asking the
// service for them only spends its rate limit; coming back asks once.

#include "app/app_state.hpp"

namespace velaro {

// What the desktop tells of the session; false stands for unknown too (no
// logind, no screen saver service).
struct SessionSignals {
  bool locked = false;               // logind's LockedHint of this process's session
  bool screen_saver_active = false;  // org.freedesktop.ScreenSaver's Active

  bool operator==(const SessionSignals&) const = default;
};

enum class PresenceChange { none, went_away, came_back };

bool session_away(const SessionSignals& signals);

// What a change of the signals means for the user's presence.
PresenceChange presence_change(const SessionSignals& before, const SessionSignals& after);

// Going away stops the snapshot commands asking the service; coming back lets
// them again. True when the change asks for one refresh (coming back).
bool follow_presence_change(AppState& state, PresenceChange change);

}  // namespace velaro
