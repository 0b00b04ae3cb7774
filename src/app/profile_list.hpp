#pragma once
// The profile list held in memory, and the one way to change it: read,
// change and commit as one step that no other change can interleave with.

#include <functional>

#include "profiles/models.hpp"
#include "support/async_runtime.hpp"
#include "support/result.hpp"

namespace velaro {

struct AppState;

// A copy of the in-memory list, or "API Key settings unavailable".
Result<ApiKeySettings> current_key_settings(AppState& state);

// Writes the file, then replaces the in-memory list and tells
// on_active_profile when the active profile changed. Callers other than
// start-up and tests go through change_key_settings.
Result<ApiKeySettings> commit_key_settings(AppState& state, const ApiKeySettings& settings);

// Edits the list in place, or refuses with the operation's message.
using KeySettingsChange = std::function<Status(ApiKeySettings&)>;

// Under the list's writer lock: reads the current list, applies `change` and
// commits the result (the file write runs on the blocking pool). A change
// made from a list read earlier would overwrite whatever landed meanwhile;
// this one always starts from the list as it is now.
Task<Result<ApiKeySettings>> change_key_settings(AppState& state, KeySettingsChange change);

}  // namespace velaro
