/*
 * Feeds readings into the spending history through a listener and answers the page's two queries
 * from the same store. Both queries give an empty result instead of an error when the state has no
 * store.
 */
#include "app/history_commands.hpp"

#include "app/app_state.hpp"
#include "app/profile_list.hpp"

namespace velaro {

void keep_history(AppState& state, std::shared_ptr<HistoryStore> store) {
  state.history = std::move(store);
  state.history_listener =
      state.readings.add([history = state.history](const std::string& profile_id, const BalanceSnapshot& snapshot) {
        // The listener holds its own share of the store, so it stays valid whatever happens to the
        // state's pointer.
        history->record(profile_id, snapshot);
      });
}

Task<Result<BalanceHistory>> get_balance_history(AppState& state) {
  auto settings = current_key_settings(state);
  if (!settings) co_return fail(settings.error());
  if (!settings->active_profile_id) co_return BalanceHistory{};
  if (!state.history) co_return BalanceHistory{*settings->active_profile_id, "USD", {}};
  auto reading = state.history->balance_history(*settings->active_profile_id);
  co_return co_await std::move(reading);
}

Task<Result<ProfileBalances>> get_profile_balances(AppState& state) {
  if (!state.history) co_return ProfileBalances{};
  auto reading = state.history->profile_balances();
  co_return co_await std::move(reading);
}

}  // namespace velaro
