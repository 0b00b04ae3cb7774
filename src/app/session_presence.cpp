/*
 * Reduces the two session signals to a single away flag, and turns a change of that flag into
 * state.session_away and the answer whether to refresh.
 */
#include "app/session_presence.hpp"

namespace velaro {

bool session_away(const SessionSignals& signals) { return signals.locked || signals.screen_saver_active; }

PresenceChange presence_change(const SessionSignals& before, const SessionSignals& after) {
  const bool was_away = session_away(before);
  const bool is_away = session_away(after);
  // Locking while the screen saver already runs changes nothing here; coming back needs both
  // signals cleared.
  if (was_away == is_away) return PresenceChange::none;
  return is_away ? PresenceChange::went_away : PresenceChange::came_back;
}

bool follow_presence_change(AppState& state, PresenceChange change) {
  switch (change) {
    case PresenceChange::none: return false;
    case PresenceChange::went_away: state.session_away = true; return false;
    case PresenceChange::came_back: state.session_away = false; return true;
  }
  return false;
}

}  // namespace velaro
