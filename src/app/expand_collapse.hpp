#pragma once
// Turning the orb into the card and back. The window is resized between the
// orb and card squares so that the orb's face stays where it was.

#include <optional>

#include "app/app_state.hpp"
#include "support/result.hpp"
#include "widget/widget_window.hpp"
#include "widget/work_area_payload.hpp"

namespace velaro {

// The new geometry is remembered before the window is asked to move, so after
// a refused move or resize the record describes where the window should be.
// With no monitor known the window is only resized in place.
Status expand_widget(WindowHost& host, const std::optional<WorkAreaPayload>& work_area, AppState& state);
Status collapse_widget(WindowHost& host, AppState& state);

}  // namespace velaro
