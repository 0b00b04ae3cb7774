#pragma once
// The snapshot commands: answer from the short-lived cache where allowed, let
// only one usage request run at a time, and tell whether a key is connected.

#include <string>

#include "profiles/models.hpp"
#include "support/async_runtime.hpp"
#include "support/result.hpp"

namespace velaro {

struct AppState;

// Replaces the cache content with this snapshot of this profile, stamped now,
// and tells the state's reading listener.
void cache_snapshot(AppState& state, std::string profile_id, BalanceSnapshot snapshot);

// May answer from the cache; never waits for another running fetch. A fresh
// reading of the active profile is served without asking the credential store.
// While the session is away, or the service asked to be left alone for a
// while, both commands answer from memory.
Task<Result<BalanceSnapshot>> get_snapshot(AppState& state);
// Otherwise always asks the service, after any fetch already running.
Task<Result<BalanceSnapshot>> refresh_snapshot(AppState& state);
// Waits for the refresh lock, then looks the active profile and its key up
// (a rebind queued ahead may have replaced the key), fetches, and stores the
// result only when the profile is still the active one.
Task<Result<BalanceSnapshot>> fetch_snapshot_uncached(AppState& state);

Task<Result<ConnectionState>> get_connection_state(AppState& state);

}  // namespace velaro
