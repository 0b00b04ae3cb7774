#pragma once
// The profile list: cleaning a list read from disk, and reading and replacing
// the copy held in memory.

#include "profiles/models.hpp"
#include "support/result.hpp"

namespace velaro {

struct AppState;

// Drops profiles with a refused name, an id that is not a UUID or an id seen
// before (the first wins); trims kept names; clears an active id that names
// no kept profile.
ApiKeySettings normalize_key_settings(ApiKeySettings settings);

// A copy of the in-memory list, or "API Key settings unavailable".
Result<ApiKeySettings> current_key_settings(AppState& state);

// Writes the file, then replaces the in-memory list.
Result<ApiKeySettings> commit_key_settings(AppState& state, const ApiKeySettings& settings);

}  // namespace velaro
