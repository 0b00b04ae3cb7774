/*
 * Moves credential store calls onto the blocking pool and pairs the active profile's id with its
 * key. A missing store is answered as a failure before anything is offloaded.
 */
#include "app/stored_keys.hpp"

#include "app/app_state.hpp"
#include "app/profile_list.hpp"
#include "profiles/credential_store.hpp"

namespace velaro {
namespace {

Failure store_unavailable() { return fail("System credential storage is unavailable."); }

}  // namespace

Task<Result<std::optional<std::string>>> read_profile_key(AppState& state, std::string profile_id) {
  if (!state.credentials) co_return store_unavailable();
  // The lambda refers to profile_id in this coroutine's frame, so the frame has to last until the
  // offloaded call ends; awaiting it here, as the write and the erase also do, keeps it alive.
  auto reading = offload(state.blocking, [&] { return load_profile_api_key(*state.credentials, profile_id); });
  co_return co_await std::move(reading);
}

Task<Status> write_profile_key(AppState& state, std::string profile_id, std::string key) {
  if (!state.credentials) co_return store_unavailable();
  auto writing = offload(state.blocking, [&] { return store_profile_api_key(*state.credentials, profile_id, key); });
  co_return co_await std::move(writing);
}

Task<Status> erase_profile_key(AppState& state, std::string profile_id) {
  if (!state.credentials) co_return store_unavailable();
  auto erasing = offload(state.blocking, [&] { return delete_profile_api_key(*state.credentials, profile_id); });
  co_return co_await std::move(erasing);
}

Task<Result<std::optional<ActiveKey>>> load_active_profile_key(AppState& state) {
  auto settings = current_key_settings(state);
  if (!settings) co_return fail(settings.error());
  if (!settings->active_profile_id) co_return std::optional<ActiveKey>{};
  // The id is taken before the wait and returned with the key, so the two belong together even if
  // another profile becomes active meanwhile.
  std::string id = *settings->active_profile_id;
  auto reading = read_profile_key(state, id);
  auto key = co_await std::move(reading);
  if (!key) co_return fail(key.error());
  // An active profile without a stored key is a failure, unlike no active profile at all, which
  // succeeds with an empty result.
  if (!*key) co_return fail("Active API Key credential is unavailable.");
  co_return std::optional<ActiveKey>{ActiveKey{std::move(id), std::move(**key)}};
}

}  // namespace velaro
