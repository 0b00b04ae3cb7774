#pragma once
// The two brackets around the platform's native window drag, which the page
// starts: the native side only notes what is dragged and, once the window has
// come to rest, puts it in its place and remembers it.

#include "app/app_state.hpp"
#include "support/result.hpp"
#include "widget/widget_window.hpp"

namespace velaro {

// Notes whether the orb or the card is being dragged. The window is not touched.
Status begin_widget_drag(WindowHost& host, AppState& state);

// A dropped orb is held to the edges it was left near; a dropped card is only
// kept on its monitor. With no monitor known nothing changes.
Status finish_widget_drag(WindowHost& host, AppState& state);

}  // namespace velaro
