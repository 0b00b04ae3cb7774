#pragma once
// Cleaning a profile list read from disk.

#include "profiles/models.hpp"

namespace velaro {

// Drops profiles with a refused name, an id that is not a UUID or an id seen
// before (the first wins); trims kept names; clears an active id that names
// no kept profile.
ApiKeySettings normalize_key_settings(ApiKeySettings settings);

}  // namespace velaro
