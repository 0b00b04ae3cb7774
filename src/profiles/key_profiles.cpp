/*
 * Carries out the user's changes to the API key profiles, keeping the credential store, the saved
 * list and the cached snapshot in step. Add, activate and rebind follow one path: check the input,
 * take refresh_lock, ask the service with the key, and only on an ok status store, commit and
 * cache. The credential store and the list cannot change in one transaction, so the steps are
 * ordered and the first is undone when the second fails. A key the service does not accept is not
 * an error: the caller gets the unchanged list with the snapshot that tells why.
 */
#include "profiles/key_profiles.hpp"

#include <algorithm>

#include "profiles/credential_store.hpp"
#include "profiles/input_rules.hpp"
#include "profiles/key_settings.hpp"
#include "service/snapshot_commands.hpp"
#include "service/usage_request.hpp"
#include "shell/app_state.hpp"
#include "support/uuid.hpp"

namespace velaro {
namespace {

const char* const invalid_profile = "API Key profile is invalid.";
const char* const profile_not_found = "API Key profile was not found.";
const char* const credential_missing = "API Key credential is unavailable.";

// Ids are compared byte for byte: an id in another letter case parses but is not found.
ApiKeyProfile* find_profile(ApiKeySettings& settings, const std::string& id) {
  const auto it = std::find_if(settings.profiles.begin(), settings.profiles.end(),
                               [&](const ApiKeyProfile& p) { return p.id == id; });
  // The pointer goes into the profiles vector, so it must not be used after the vector grows,
  // shrinks or is moved.
  return it == settings.profiles.end() ? nullptr : &*it;
}

CredentialBackend& credentials(AppState& state) { return *state.credentials; }

Task<BalanceSnapshot> verify(AppState& state, std::string key) {
  auto fetching = fetch_snapshot(*state.http_client, std::move(key));
  co_return co_await std::move(fetching);
}

bool verified(const BalanceSnapshot& snapshot) { return snapshot.status == status_ok; }

}  // namespace

Result<ApiKeySettings> list_api_key_profiles(AppState& state) { return current_key_settings(state); }

Task<Result<ApiKeyMutationResult>> add_api_key(AppState& state, std::string name, std::string api_key) {
  auto trimmed_name = validate_profile_name(name);
  if (!trimmed_name) co_return fail(trimmed_name.error());
  auto key = validate_api_key(api_key);
  if (!key) co_return fail(key.error());

  // The lock stays held until the coroutine finishes, across the request and the commit, so other
  // holders of refresh_lock wait for the whole change.
  auto held = co_await state.refresh_lock.acquire();
  BalanceSnapshot snapshot = co_await verify(state, *key);
  // Read after the request, which may take a while, so the new profile is appended to the list as
  // it is now.
  auto current = current_key_settings(state);
  if (!current) co_return fail(current.error());
  if (!verified(snapshot)) co_return ApiKeyMutationResult{std::move(*current), std::move(snapshot)};

  const std::string now = now_rfc3339();
  const std::string id = new_uuid();
  // The key goes in before the list names it, so a committed profile already has its credential.
  if (auto stored = store_profile_api_key(credentials(state), id, *key); !stored) co_return fail(stored.error());

  ApiKeySettings next = std::move(*current);
  // Creation and last verification share one time, as the key has just been accepted.
  next.profiles.push_back(ApiKeyProfile{id, std::move(*trimmed_name), now, now});
  next.active_profile_id = id;
  auto committed = commit_key_settings(state, next);
  // Without a committed list nothing would refer to the new credential, so it is taken out again,
  // and the commit's error is the one returned.
  if (!committed) {
    (void)delete_profile_api_key(credentials(state), id);
    co_return fail(committed.error());
  }
  cache_snapshot(state, id, snapshot);
  co_return ApiKeyMutationResult{std::move(*committed), std::move(snapshot)};
}

// Adds a profile under a fixed name and passes on only the snapshot. A key that was not accepted
// therefore arrives as a snapshot with another status, not as a failure.
Task<Result<BalanceSnapshot>> connect_api_key(AppState& state, std::string api_key) {
  auto adding = add_api_key(state, "默认 Key", std::move(api_key));
  auto added = co_await std::move(adding);
  if (!added) co_return fail(added.error());
  co_return std::move(added->snapshot);
}

Task<Result<ApiKeyMutationResult>> activate_api_key(AppState& state, std::string profile_id) {
  // Checked before the lock, so a malformed id is refused without waiting for a running refresh.
  if (!parses_as_uuid(profile_id)) co_return fail(invalid_profile);

  auto held = co_await state.refresh_lock.acquire();
  auto current = current_key_settings(state);
  if (!current) co_return fail(current.error());
  if (!find_profile(*current, profile_id)) co_return fail(profile_not_found);
  auto key = load_profile_api_key(credentials(state), profile_id);
  if (!key) co_return fail(key.error());
  // The store answered but holds no entry for this profile, which is told apart from a store
  // failure above.
  if (!*key) co_return fail(credential_missing);

  BalanceSnapshot snapshot = co_await verify(state, std::move(**key));
  // The active profile stays as it was when the chosen key is not accepted.
  if (!verified(snapshot)) co_return ApiKeyMutationResult{std::move(*current), std::move(snapshot)};

  ApiKeySettings next = std::move(*current);
  // Needs no null check: next is the same list in which the id was found above.
  find_profile(next, profile_id)->last_verified_at = now_rfc3339();
  next.active_profile_id = profile_id;
  auto committed = commit_key_settings(state, next);
  if (!committed) co_return fail(committed.error());
  cache_snapshot(state, profile_id, snapshot);
  co_return ApiKeyMutationResult{std::move(*committed), std::move(snapshot)};
}

Task<Result<ApiKeyMutationResult>> rebind_api_key(AppState& state, std::string profile_id, std::string api_key) {
  if (!parses_as_uuid(profile_id)) co_return fail(invalid_profile);
  auto key = validate_api_key(api_key);
  if (!key) co_return fail(key.error());

  auto held = co_await state.refresh_lock.acquire();
  auto current = current_key_settings(state);
  if (!current) co_return fail(current.error());
  if (!find_profile(*current, profile_id)) co_return fail(profile_not_found);
  // Read before anything changes, because it is what the entry is set back to if the commit fails.
  // A profile without a stored key cannot be rebound.
  auto old_key = load_profile_api_key(credentials(state), profile_id);
  if (!old_key) co_return fail(old_key.error());
  if (!*old_key) co_return fail(credential_missing);

  BalanceSnapshot snapshot = co_await verify(state, *key);
  if (!verified(snapshot)) co_return ApiKeyMutationResult{std::move(*current), std::move(snapshot)};

  // Overwrites the old key under the same account; the profile keeps its id, name and creation
  // time.
  if (auto stored = store_profile_api_key(credentials(state), profile_id, *key); !stored) {
    co_return fail(stored.error());
  }
  ApiKeySettings next = std::move(*current);
  find_profile(next, profile_id)->last_verified_at = now_rfc3339();
  auto committed = commit_key_settings(state, next);
  // Puts the old key back, so the list on file and the credential still belong together.
  if (!committed) {
    (void)store_profile_api_key(credentials(state), profile_id, **old_key);
    co_return fail(committed.error());
  }
  // Rebinding a profile that is not active leaves the cache alone, since the snapshot belongs to
  // another key than the one in use.
  if (committed->active_profile_id == profile_id) cache_snapshot(state, profile_id, snapshot);
  co_return ApiKeyMutationResult{std::move(*committed), std::move(snapshot)};
}

Result<ApiKeySettings> rename_api_key_profile(AppState& state, const std::string& profile_id,
                                              const std::string& name) {
  if (!parses_as_uuid(profile_id)) return fail(invalid_profile);
  auto trimmed_name = validate_profile_name(name);
  if (!trimmed_name) return fail(trimmed_name.error());
  auto current = current_key_settings(state);
  if (!current) return fail(current.error());
  ApiKeyProfile* profile = find_profile(*current, profile_id);
  if (!profile) return fail(profile_not_found);
  // Changes the loaded copy only; the new name takes effect through the commit below.
  profile->name = std::move(*trimmed_name);
  return commit_key_settings(state, *current);
}

Task<Result<ApiKeySettings>> remove_api_key(AppState& state, std::string profile_id) {
  if (!parses_as_uuid(profile_id)) co_return fail(invalid_profile);

  auto held = co_await state.refresh_lock.acquire();
  auto old_list = current_key_settings(state);
  if (!old_list) co_return fail(old_list.error());
  if (!find_profile(*old_list, profile_id)) co_return fail(profile_not_found);

  // A copy, not a move: the old list is needed again if the credential cannot be deleted.
  ApiKeySettings next = *old_list;
  std::erase_if(next.profiles, [&](const ApiKeyProfile& p) { return p.id == profile_id; });
  // No other profile is chosen in its place; removing the active one leaves none active.
  if (next.active_profile_id == profile_id) next.active_profile_id.reset();
  // The reverse of adding: the list lets go of the profile first, then the key is deleted, so the
  // list does not name a profile whose key is gone.
  auto committed = commit_key_settings(state, next);
  if (!committed) co_return fail(committed.error());

  // The profile is put back so that its remaining key can still be reached and the removal tried
  // again. An entry that was already missing counts as deleted and does not come here.
  if (auto deleted = delete_profile_api_key(credentials(state), profile_id); !deleted) {
    (void)commit_key_settings(state, *old_list);
    co_return fail(deleted.error());
  }
  state.snapshot_cache.clear_if_for(profile_id);
  co_return std::move(*committed);
}

// Clears only the active id; the profiles and their stored keys stay, so one can be activated
// again later.
Result<ApiKeySettings> deactivate_api_key(AppState& state) {
  auto current = current_key_settings(state);
  if (!current) return fail(current.error());
  current->active_profile_id.reset();
  auto committed = commit_key_settings(state, *current);
  if (!committed) return fail(committed.error());
  // Cleared after the commit, so a failed deactivation keeps the cached snapshot.
  state.snapshot_cache.clear();
  return committed;
}

Status disconnect_api_key(AppState& state) {
  auto deactivated = deactivate_api_key(state);
  if (!deactivated) return fail(deactivated.error());
  return done();
}

}  // namespace velaro
