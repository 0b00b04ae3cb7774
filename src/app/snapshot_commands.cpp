#include "app/snapshot_commands.hpp"

#include "app/app_state.hpp"
#include "app/profile_list.hpp"
#include "app/stored_keys.hpp"
#include "service/usage_request.hpp"

namespace velaro {
namespace {

// The active profile's id as memory holds it: none when no profile is active.
Result<std::optional<std::string>> active_profile_id(AppState& state) {
  auto settings = current_key_settings(state);
  if (!settings) return fail(settings.error());
  return settings->active_profile_id;
}

// The answer from memory where the service is not to be asked now: while
// nobody is at the session, and while its last answer for this profile asked
// to be left alone.
std::optional<BalanceSnapshot> answer_without_asking(AppState& state, const std::string& profile_id) {
  if (state.session_away) {
    if (auto kept = state.snapshot_cache.any_for(profile_id)) return kept;
    return BalanceSnapshot::failure("unavailable", "Balance refresh waits until the session is unlocked.",
                                    service_day());
  }
  return state.snapshot_cache.waiting_for(profile_id);
}

}  // namespace

void cache_snapshot(AppState& state, std::string profile_id, BalanceSnapshot snapshot) {
  state.readings.notify(profile_id, snapshot);
  state.snapshot_cache.store(std::move(profile_id), std::move(snapshot));
}

Task<Result<BalanceSnapshot>> get_snapshot(AppState& state) {
  auto active_id = active_profile_id(state);
  if (!active_id) co_return fail(active_id.error());
  if (!*active_id) co_return not_connected_snapshot();
  // The cache only ever holds a reading made with this profile's stored key.
  if (auto fresh = state.snapshot_cache.fresh_for(**active_id)) co_return std::move(*fresh);
  if (auto memory = answer_without_asking(state, **active_id)) co_return std::move(*memory);

  auto looking_up = load_active_profile_key(state);
  auto active = co_await std::move(looking_up);
  if (!active) co_return fail(active.error());
  if (!*active) co_return not_connected_snapshot();
  const std::string id = (*active)->profile_id;
  if (auto fresh = state.snapshot_cache.fresh_for(id)) co_return std::move(*fresh);

  auto held = state.refresh_lock.try_acquire();
  if (!held) {
    // Another fetch is running: answer from memory at once rather than queue.
    if (auto cached = state.snapshot_cache.any_for(id)) co_return std::move(*cached);
    co_return BalanceSnapshot::failure("unavailable", "Balance refresh is already running.", service_day());
  }

  // The active profile may have changed while the cache was consulted.
  auto looking_again = load_active_profile_key(state);
  auto again = co_await std::move(looking_again);
  if (!again) co_return fail(again.error());
  if (!*again) co_return not_connected_snapshot();
  ActiveKey current = std::move(**again);
  if (auto fresh = state.snapshot_cache.fresh_for(current.profile_id)) co_return std::move(*fresh);
  if (auto memory = answer_without_asking(state, current.profile_id)) co_return std::move(*memory);

  auto fetching = fetch_snapshot(*state.http_client, std::move(current.key));
  BalanceSnapshot fetched = co_await std::move(fetching);
  cache_snapshot(state, current.profile_id, fetched);
  co_return fetched;
}

Task<Result<BalanceSnapshot>> refresh_snapshot(AppState& state) {
  // No active profile is answered at once, without queueing for the lock.
  auto active_id = active_profile_id(state);
  if (!active_id) co_return fail(active_id.error());
  if (!*active_id) co_return not_connected_snapshot();
  if (auto memory = answer_without_asking(state, **active_id)) co_return std::move(*memory);
  auto fetching = fetch_snapshot_uncached(state);
  co_return co_await std::move(fetching);
}

Task<Result<BalanceSnapshot>> fetch_snapshot_uncached(AppState& state) {
  auto held = co_await state.refresh_lock.acquire();
  auto looking_up = load_active_profile_key(state);
  auto active = co_await std::move(looking_up);
  if (!active) co_return fail(active.error());
  if (!*active) co_return not_connected_snapshot();
  ActiveKey current = std::move(**active);
  // A refresh queued behind one that was told to wait does not ask either.
  if (auto memory = answer_without_asking(state, current.profile_id)) co_return std::move(*memory);

  auto fetching = fetch_snapshot(*state.http_client, std::move(current.key));
  BalanceSnapshot fetched = co_await std::move(fetching);
  // A profile switch during the request leaves the cache to the new profile.
  auto settings = current_key_settings(state);
  if (settings && settings->active_profile_id == current.profile_id) {
    cache_snapshot(state, current.profile_id, fetched);
  }
  co_return fetched;
}

Task<Result<ConnectionState>> get_connection_state(AppState& state) {
  auto active_id = active_profile_id(state);
  if (!active_id) co_return fail(active_id.error());
  if (!*active_id) co_return ConnectionState{false, std::nullopt};
  const std::string id = **active_id;
  auto reading = read_profile_key(state, id);
  auto key = co_await std::move(reading);
  if (!key) co_return fail(key.error());
  co_return ConnectionState{key->has_value(), id};
}

}  // namespace velaro
