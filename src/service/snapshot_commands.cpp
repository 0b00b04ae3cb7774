/*
 * Answers requests for the active profile's balance from memory or from the service, and tells
 * whether a key is stored for that profile. Each fetch runs while refresh_lock is held:
 * get_snapshot does not wait when the lock is taken, while refresh_snapshot goes through
 * fetch_snapshot_uncached, which queues for it. Fetched snapshots, failures included, are cached
 * under the profile whose key was used.
 */
#include "service/snapshot_commands.hpp"

#include "profiles/credential_store.hpp"
#include "profiles/key_settings.hpp"
#include "service/usage_request.hpp"
#include "shell/app_state.hpp"

namespace velaro {

void cache_snapshot(AppState& state, std::string profile_id, BalanceSnapshot snapshot) {
  state.snapshot_cache.store(std::move(profile_id), std::move(snapshot));
}

Task<Result<BalanceSnapshot>> get_snapshot(AppState& state) {
  auto active = load_active_profile_key(state);
  if (!active) co_return fail(active.error());
  if (!*active) co_return not_connected_snapshot();
  const std::string id = (*active)->profile_id;
  if (auto fresh = state.snapshot_cache.fresh_for(id)) co_return std::move(*fresh);

  // held lives until the coroutine returns, so the lock covers both the fetch and the store after
  // it.
  auto held = state.refresh_lock.try_acquire();
  if (!held) {
    // Another fetch is running: answer from memory at once rather than queue.
    if (auto cached = state.snapshot_cache.any_for(id)) co_return std::move(*cached);
    co_return BalanceSnapshot::failure("unavailable", "Balance refresh is already running.", service_day());
  }

  // The active profile may have changed while the cache was consulted.
  auto again = load_active_profile_key(state);
  if (!again) co_return fail(again.error());
  if (!*again) co_return not_connected_snapshot();
  ActiveKey current = std::move(**again);
  // A fetch that finished between the first look and taking the lock has left its answer here,
  // which spares a second request.
  if (auto fresh = state.snapshot_cache.fresh_for(current.profile_id)) co_return std::move(*fresh);

  auto fetching = fetch_snapshot(*state.http_client, std::move(current.key));
  BalanceSnapshot fetched = co_await std::move(fetching);
  cache_snapshot(state, current.profile_id, fetched);
  co_return fetched;
}

Task<Result<BalanceSnapshot>> refresh_snapshot(AppState& state) {
  auto active = load_active_profile_key(state);
  if (!active) co_return fail(active.error());
  if (!*active) co_return not_connected_snapshot();
  auto fetching = fetch_snapshot_uncached(state, std::move((*active)->profile_id), std::move((*active)->key));
  co_return co_await std::move(fetching);
}

// The strings are taken by value because the coroutine still uses them after it has been
// suspended.
Task<BalanceSnapshot> fetch_snapshot_uncached(AppState& state, std::string profile_id, std::string key) {
  auto held = co_await state.refresh_lock.acquire();
  auto fetching = fetch_snapshot(*state.http_client, std::move(key));
  BalanceSnapshot fetched = co_await std::move(fetching);
  // A profile switch during the request leaves the cache to the new profile.
  auto settings = current_key_settings(state);
  // Unreadable settings also skip the cache, yet the caller still gets the snapshot.
  if (settings && settings->active_profile_id == profile_id) cache_snapshot(state, profile_id, fetched);
  co_return fetched;
}

Result<ConnectionState> get_connection_state(AppState& state) {
  auto settings = current_key_settings(state);
  if (!settings) return fail(settings.error());
  if (!settings->active_profile_id) return ConnectionState{false, std::nullopt};
  const std::string id = *settings->active_profile_id;
  if (!state.credentials) return fail("System credential storage is unavailable.");
  auto key = load_profile_api_key(*state.credentials, id);
  if (!key) return fail(key.error());
  // The id is given even when no key is stored for it, which tells a profile without a key from no
  // active profile at all.
  return ConnectionState{key->has_value(), id};
}

}  // namespace velaro
