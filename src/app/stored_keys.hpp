#pragma once
// The credential store as the operations reach it: every call runs on the
// blocking pool, since a keyring may take seconds to answer (or to time out)
// and the callers are command tasks that other commands wait behind.

#include <optional>
#include <string>

#include "support/async_runtime.hpp"
#include "support/result.hpp"

namespace velaro {

struct AppState;

Task<Result<std::optional<std::string>>> read_profile_key(AppState& state, std::string profile_id);
Task<Status> write_profile_key(AppState& state, std::string profile_id, std::string key);
// A missing entry counts as deleted.
Task<Status> erase_profile_key(AppState& state, std::string profile_id);

struct ActiveKey {
  std::string profile_id;
  std::string key;
};
// None when no profile is active; a missing stored key is an error here
// ("Active API Key credential is unavailable.").
Task<Result<std::optional<ActiveKey>>> load_active_profile_key(AppState& state);

}  // namespace velaro
