/*
 * Adds, activates, rebinds, renames, removes and deactivates API Key profiles across three places
 * that must agree: the profile list, the stored keys and the cached reading. Operations that
 * verify or delete a key hold the refresh lock to their end; renaming and deactivating do not, so
 * the list can change while another operation waits. That is why each change is a function applied
 * to the list current at that moment, and why a later failure is undone step by step. The cache is
 * touched only after the list change has succeeded.
 */
#include "app/key_profiles.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "app/profile_list.hpp"
#include "app/snapshot_commands.hpp"
#include "app/stored_keys.hpp"
#include "profiles/input_rules.hpp"
#include "service/usage_request.hpp"
#include "support/failure_log.hpp"
#include "support/uuid.hpp"

namespace velaro {
namespace {

const char* const invalid_profile = "API Key profile is invalid.";
const char* const profile_not_found = "API Key profile was not found.";
const char* const credential_missing = "API Key credential is unavailable.";

using Profiles = std::vector<ApiKeyProfile>;

// Ids are compared byte for byte: an id in another letter case parses but is not found.
Profiles::iterator find_profile(ApiKeySettings& settings, const std::string& id) {
  return std::find_if(settings.profiles.begin(), settings.profiles.end(),
                      [&](const ApiKeyProfile& p) { return p.id == id; });
}

bool has_profile(ApiKeySettings& settings, const std::string& id) {
  return find_profile(settings, id) != settings.profiles.end();
}

// The result is always a snapshot, never an error: a refused key or an unreachable service shows
// in its status, which callers test with verified().
Task<BalanceSnapshot> verify(AppState& state, std::string key) {
  auto fetching = fetch_snapshot(*state.http_client, std::move(key));
  co_return co_await std::move(fetching);
}

bool verified(const BalanceSnapshot& snapshot) { return snapshot.status == status_ok; }

// Stamps a verified profile in whatever list is current when the change lands.
KeySettingsChange mark_verified(std::string profile_id, std::string now, bool make_active) {
  // The id and the time are moved into the function, so it does not depend on the caller's
  // variables when it runs.
  return [profile_id = std::move(profile_id), now = std::move(now), make_active](ApiKeySettings& list) -> Status {
    auto profile = find_profile(list, profile_id);
    // The profile may have gone from the list while its key was being verified; failing here keeps
    // the change from bringing it back.
    if (profile == list.profiles.end()) return fail(profile_not_found);
    profile->last_verified_at = now;
    if (make_active) list.active_profile_id = profile_id;
    return done();
  };
}

}  // namespace

Result<ApiKeySettings> list_api_key_profiles(AppState& state) { return current_key_settings(state); }

Task<Result<ApiKeyMutationResult>> add_api_key(AppState& state, std::string name, std::string api_key) {
  // Name and key are checked before the lock is taken, so bad input costs neither a wait nor a
  // request.
  auto trimmed_name = validate_profile_name(name);
  if (!trimmed_name) co_return fail(trimmed_name.error());
  auto key = validate_api_key(api_key);
  if (!key) co_return fail(key.error());

  auto held = co_await state.refresh_lock.acquire();
  BalanceSnapshot snapshot = co_await verify(state, *key);
  // Read after the request, so that a rejected key is answered with the list as it is now.
  auto current = current_key_settings(state);
  if (!current) co_return fail(current.error());
  // A key that did not verify is not an error here: the caller gets the list together with the
  // snapshot whose status says why, and nothing has been stored.
  if (!verified(snapshot)) co_return ApiKeyMutationResult{std::move(*current), std::move(snapshot)};

  const std::string now = now_rfc3339();
  const std::string id = new_uuid();
  // The key is stored before the profile is listed, so the list never names a new profile whose
  // key is still missing.
  auto storing = write_profile_key(state, id, *key);
  if (auto stored = co_await std::move(storing); !stored) co_return fail(stored.error());

  ApiKeyProfile made{id, std::move(*trimmed_name), now, now};
  auto committing = change_key_settings(state, [&](ApiKeySettings& list) {
    list.profiles.push_back(made);
    list.active_profile_id = id;
    return done();
  });
  auto committed = co_await std::move(committing);
  if (!committed) {
    // Without this the key would stay stored under an id no profile has. A failed undo is only
    // logged; the caller gets the error that caused it.
    auto undoing = erase_profile_key(state, id);
    const Status undone = co_await std::move(undoing);
    log_if_failed("API Key not taken back after a failed add", undone);
    co_return fail(committed.error());
  }
  cache_snapshot(state, id, snapshot);
  co_return ApiKeyMutationResult{std::move(*committed), std::move(snapshot)};
}

Task<Result<BalanceSnapshot>> connect_api_key(AppState& state, std::string api_key) {
  // Each successful call adds another profile under the default name and makes it active; it does
  // not replace an earlier one.
  auto adding = add_api_key(state, std::string(default_profile_name), std::move(api_key));
  auto added = co_await std::move(adding);
  if (!added) co_return fail(added.error());
  // A key that failed verification also arrives here as a success, with the reason in the
  // snapshot's status.
  co_return std::move(added->snapshot);
}

Task<Result<ApiKeyMutationResult>> activate_api_key(AppState& state, std::string profile_id) {
  if (!parses_as_uuid(profile_id)) co_return fail(invalid_profile);

  auto held = co_await state.refresh_lock.acquire();
  auto current = current_key_settings(state);
  if (!current) co_return fail(current.error());
  // Checked before the key is read, so an unknown id is reported as a missing profile and not as a
  // missing credential.
  if (!has_profile(*current, profile_id)) co_return fail(profile_not_found);
  auto reading = read_profile_key(state, profile_id);
  auto key = co_await std::move(reading);
  if (!key) co_return fail(key.error());
  // Two levels: the outer result fails when the key could not be read, the inner one is empty when
  // no key is stored for this profile.
  if (!*key) co_return fail(credential_missing);

  BalanceSnapshot snapshot = co_await verify(state, std::move(**key));
  if (!verified(snapshot)) co_return ApiKeyMutationResult{std::move(*current), std::move(snapshot)};

  // Activation touches no stored key, so a failure here leaves nothing to undo.
  auto committing = change_key_settings(state, mark_verified(profile_id, now_rfc3339(), true));
  auto committed = co_await std::move(committing);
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
  if (!has_profile(*current, profile_id)) co_return fail(profile_not_found);
  auto reading = read_profile_key(state, profile_id);
  // The old key is kept until the end, since it is what the undo writes back. A profile without
  // one is refused, so the undo always has something to restore.
  auto old_key = co_await std::move(reading);
  if (!old_key) co_return fail(old_key.error());
  if (!*old_key) co_return fail(credential_missing);

  BalanceSnapshot snapshot = co_await verify(state, *key);
  if (!verified(snapshot)) co_return ApiKeyMutationResult{std::move(*current), std::move(snapshot)};

  // Overwrites the old key under the same id, and only once the new one has verified.
  auto storing = write_profile_key(state, profile_id, *key);
  if (auto stored = co_await std::move(storing); !stored) co_return fail(stored.error());
  // The false leaves the active profile alone: rebinding an inactive profile does not switch to
  // it.
  auto committing = change_key_settings(state, mark_verified(profile_id, now_rfc3339(), false));
  auto committed = co_await std::move(committing);
  if (!committed) {
    auto undoing = write_profile_key(state, profile_id, std::move(**old_key));
    const Status undone = co_await std::move(undoing);
    log_if_failed("previous API Key not put back after a failed rebind", undone);
    co_return fail(committed.error());
  }
  // The cache holds the active profile's reading only; the listeners (the
  // spending history among them) hear every verified reading of any profile.
  if (committed->active_profile_id == profile_id) {
    cache_snapshot(state, profile_id, snapshot);
  } else {
    state.readings.notify(profile_id, snapshot);
  }
  co_return ApiKeyMutationResult{std::move(*committed), std::move(snapshot)};
}

Task<Result<ApiKeySettings>> rename_api_key_profile(AppState& state, std::string profile_id, std::string name) {
  if (!parses_as_uuid(profile_id)) co_return fail(invalid_profile);
  auto trimmed_name = validate_profile_name(name);
  if (!trimmed_name) co_return fail(trimmed_name.error());
  // The lambda refers to this coroutine's own variables, which live on because the change is
  // awaited before returning.
  auto renaming = change_key_settings(state, [&](ApiKeySettings& list) -> Status {
    auto profile = find_profile(list, profile_id);
    if (profile == list.profiles.end()) return fail(profile_not_found);
    profile->name = *trimmed_name;
    return done();
  });
  co_return co_await std::move(renaming);
}

Task<Result<ApiKeySettings>> remove_api_key(AppState& state, std::string profile_id) {
  if (!parses_as_uuid(profile_id)) co_return fail(invalid_profile);

  auto held = co_await state.refresh_lock.acquire();
  // What the removal took, so that a failed key deletion can put it back.
  std::vector<std::pair<std::size_t, ApiKeyProfile>> removed;
  bool was_active = false;
  std::uint64_t deactivations_before = 0;
  auto removing = change_key_settings(state, [&](ApiKeySettings& list) -> Status {
    // Taken inside the change, so the count belongs to the same moment as the list the profile is
    // removed from.
    deactivations_before = state.deactivations;
    if (!has_profile(list, profile_id)) return fail(profile_not_found);
    // Walks backwards so that erasing does not shift entries still to be visited, and puts each
    // find at the front so that the indexes end up ascending. With the id at 0 and 2 of three
    // entries, 2 is erased first, then 0, and removed holds 0, 2.
    for (std::size_t i = list.profiles.size(); i-- > 0;) {
      if (list.profiles[i].id == profile_id) {
        removed.emplace(removed.begin(), i, list.profiles[i]);
        list.profiles.erase(list.profiles.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    was_active = list.active_profile_id == profile_id;
    if (was_active) list.active_profile_id.reset();
    return done();
  });
  auto committed = co_await std::move(removing);
  if (!committed) co_return fail(committed.error());

  // The list goes first: if that change fails, the key is still in place and the profile keeps
  // working.
  auto erasing = erase_profile_key(state, profile_id);
  if (auto erased = co_await std::move(erasing); !erased) {
    // Put the profile back where it was in the list as it is now, so a
    // change that landed meanwhile survives the undo.
    auto restoring = change_key_settings(state, [&](ApiKeySettings& list) {
      for (const auto& [index, profile] : removed) {
        // Inserting in ascending order makes each old index right again: 0, then 2. If the list
        // has become shorter meanwhile, the profile goes at its end.
        const auto at = std::min(index, list.profiles.size());
        list.profiles.insert(list.profiles.begin() + static_cast<std::ptrdiff_t>(at), profile);
      }
      // Nothing chosen meanwhile: neither another profile nor none at all.
      if (was_active && !list.active_profile_id && state.deactivations == deactivations_before) {
        list.active_profile_id = profile_id;
      }
      return done();
    });
    const auto restored = co_await std::move(restoring);
    log_if_failed("profile not put back after its API Key could not be removed", restored);
    co_return fail(erased.error());
  }
  // Done only once the key is gone, so a failed removal leaves both the cached reading and the
  // history untouched.
  state.snapshot_cache.clear_if_for(profile_id);
  // Queued on the history's writer; the removal does not wait for the disk.
  if (state.history) state.history->forget_profile(profile_id);
  co_return std::move(*committed);
}

Task<Result<ApiKeySettings>> deactivate_api_key(AppState& state) {
  auto deactivating = change_key_settings(state, [&state](ApiKeySettings& list) {
    // Counted even when no profile is active, because a removal under way may have just cleared
    // the id and must still learn that the user chose none.
    ++state.deactivations;
    list.active_profile_id.reset();
    return done();
  });
  auto committed = co_await std::move(deactivating);
  if (!committed) co_return fail(committed.error());
  state.snapshot_cache.clear();
  co_return committed;
}

Task<Status> disconnect_api_key(AppState& state) {
  // Same as deactivating, without handing back the list; the profiles and their keys stay.
  auto deactivating = deactivate_api_key(state);
  auto deactivated = co_await std::move(deactivating);
  if (!deactivated) co_return fail(deactivated.error());
  co_return done();
}

}  // namespace velaro
