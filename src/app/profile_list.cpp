/*
 * Keeps the key settings file and the in-memory list in step: a change edits a copy of the list,
 * writes it to disk and only then replaces memory. The writer lock is taken before the copy is
 * made and held until the commit has answered.
 */
#include "app/profile_list.hpp"

#include "app/app_state.hpp"
#include "profiles/settings_files.hpp"

namespace velaro {

Result<ApiKeySettings> current_key_settings(AppState& state) {
  auto copy = state.key_settings.copy();
  if (!copy) return fail("API Key settings unavailable");
  return std::move(*copy);
}

Result<ApiKeySettings> commit_key_settings(AppState& state, const ApiKeySettings& settings) {
  if (auto written = persist_key_settings(state.key_settings_path, settings); !written) {
    return fail(written.error());
  }
  // The old list is copied before the replace, because the listener is told only when the active
  // id differs from it.
  const auto before = state.key_settings.copy();
  if (!state.key_settings.replace(settings)) return fail("API Key settings unavailable");
  if (state.on_active_profile && before && before->active_profile_id != settings.active_profile_id) {
    state.on_active_profile(settings.active_profile_id);
  }
  return settings;
}

Task<Result<ApiKeySettings>> change_key_settings(AppState& state, KeySettingsChange change) {
  auto held = co_await state.key_settings_writer.acquire();
  auto current = current_key_settings(state);
  if (!current) co_return fail(current.error());
  if (auto changed = change(*current); !changed) co_return fail(changed.error());
  // The whole commit runs on the blocking pool, so on_active_profile is called from there too,
  // with the writer lock still held.
  auto committing =
      offload(state.blocking, [&state, next = std::move(*current)] { return commit_key_settings(state, next); });
  co_return co_await std::move(committing);
}

}  // namespace velaro
