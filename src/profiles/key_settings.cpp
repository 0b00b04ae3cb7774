/*
 * Filters a loaded profile list in one pass, keeping its order, and then checks the active id
 * against what was kept.
 */
#include "profiles/key_settings.hpp"

#include <set>

#include "profiles/input_rules.hpp"
#include "support/uuid.hpp"

namespace velaro {

ApiKeySettings normalize_key_settings(ApiKeySettings settings) {
  std::set<std::string> kept_ids;
  std::vector<ApiKeyProfile> kept;
  for (auto& profile : settings.profiles) {
    auto name = validate_profile_name(profile.name);
    // The id is recorded last, so a profile dropped for its name does not block a later one with
    // the same id.
    if (!name || !parses_as_uuid(profile.id) || !kept_ids.insert(profile.id).second) continue;
    profile.name = std::move(name).value();
    kept.push_back(std::move(profile));
  }
  settings.profiles = std::move(kept);
  if (settings.active_profile_id && !kept_ids.contains(*settings.active_profile_id)) {
    settings.active_profile_id.reset();
  }
  return settings;
}

}  // namespace velaro
