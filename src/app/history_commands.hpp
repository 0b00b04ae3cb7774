#pragma once
// The spending history as the application uses it: every reading of the
// service goes into the store the state keeps, a removed profile's history
// goes with it (key_profiles), and the page reads it back.

#include <memory>

#include "history/history_rows.hpp"
#include "history/history_store.hpp"
#include "support/async_runtime.hpp"
#include "support/result.hpp"

namespace velaro {

struct AppState;

// Makes `store` the state's history and one of its reading listeners. At
// start-up, before any command runs.
void keep_history(AppState& state, std::shared_ptr<HistoryStore> store);

// The active profile's last 30 service days from the store (the service is
// not asked); no profile at all when none is active, no days when the store
// knows none.
Task<Result<BalanceHistory>> get_balance_history(AppState& state);
// The last good reading of every profile the store knows.
Task<Result<ProfileBalances>> get_profile_balances(AppState& state);

}  // namespace velaro
