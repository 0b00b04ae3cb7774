#pragma once
// The operations behind the key manager and the tray's deactivation. Every
// operation that takes a new key or activates a profile first checks the key
// with one usage request and stores nothing unless the reading is "ok"; a
// later failure undoes the steps already taken.
//
// Every change of the profile list goes through change_key_settings, so two
// operations never write the file at once and a change that lands while an
// operation verifies its key is kept, not overwritten.

#include <string>

#include "profiles/models.hpp"
#include "support/async_runtime.hpp"
#include "support/result.hpp"

namespace velaro {

struct AppState;

Result<ApiKeySettings> list_api_key_profiles(AppState& state);
Task<Result<ApiKeyMutationResult>> add_api_key(AppState& state, std::string name, std::string api_key);
Task<Result<BalanceSnapshot>> connect_api_key(AppState& state, std::string api_key);
Task<Result<ApiKeyMutationResult>> activate_api_key(AppState& state, std::string profile_id);
Task<Result<ApiKeyMutationResult>> rebind_api_key(AppState& state, std::string profile_id, std::string api_key);
Task<Result<ApiKeySettings>> rename_api_key_profile(AppState& state, std::string profile_id, std::string name);
Task<Result<ApiKeySettings>> remove_api_key(AppState& state, std::string profile_id);
Task<Result<ApiKeySettings>> deactivate_api_key(AppState& state);
Task<Status> disconnect_api_key(AppState& state);

}  // namespace velaro
