#include "app/preference_commands.hpp"

#include <utility>

#include "profiles/settings_files.hpp"

namespace velaro {
namespace {

Failure settings_unavailable() { return fail("settings unavailable"); }

// Writes `preferences.json` on the blocking pool (the write syncs). The call
// keeps its own copy of what to write and nothing else: a caller's writer
// lock then goes with the caller's task, before its own caller hears the
// outcome, and never with the blocking pool's leftovers.
Task<Status> persist_off_the_loop(AppState& state, WidgetPreferences preferences) {
  auto writing = offload(state.blocking, [&state, preferences = std::move(preferences)] {
    return persist_preferences(state.preferences_path, preferences);
  });
  co_return co_await std::move(writing);
}

struct PreferencesEdit {
  WidgetPreferences previous;
  WidgetPreferences next;
};

// The preferences as they are now, and with `change` made (normalized). The
// caller holds the writer lock, so nothing lands between the two.
Result<PreferencesEdit> edit_preferences(AppState& state, const PreferencesChange& change) {
  auto previous = get_preferences(state);
  if (!previous) return fail(previous.error());
  WidgetPreferences next = *previous;
  change(next);
  return PreferencesEdit{std::move(*previous), std::move(next).normalized()};
}

}  // namespace

Result<WidgetPreferences> get_preferences(AppState& state) {
  auto copy = state.preferences.copy();
  if (!copy) return settings_unavailable();
  return std::move(*copy);
}

Task<Result<std::shared_ptr<WrittenPreferences>>> write_preferences(AppState& state, PreferencesChange change) {
  auto held = co_await state.preferences_writer.acquire();
  auto edit = edit_preferences(state, change);
  if (!edit) co_return fail(edit.error());
  auto writing = persist_off_the_loop(state, edit->next);
  if (auto written = co_await std::move(writing); !written) co_return fail(written.error());
  co_return std::make_shared<WrittenPreferences>(
      WrittenPreferences{std::move(held), std::move(edit->previous), std::move(edit->next)});
}

Task<Status> restore_preferences_file(AppState& state, std::shared_ptr<WrittenPreferences> written) {
  // Only a copy of the old preferences goes to the blocking pool: the lock
  // that `written` holds goes with this task.
  auto restoring = persist_off_the_loop(state, written->previous);
  co_return co_await std::move(restoring);
}

Task<Result<WidgetPreferences>> change_preferences(AppState& state, PreferencesChange change) {
  auto written = co_await write_preferences(state, std::move(change));
  if (!written) co_return fail(written.error());
  const WidgetPreferences& next = (*written)->next;
  if (auto remembered = remember_preferences(state, next); !remembered) co_return fail(remembered.error());
  co_return next;
}

Task<Result<AppliedPreferences>> apply_preferences_change(AppState& state, PreferencesChange change) {
  auto held = co_await state.preferences_writer.acquire();
  auto edit = edit_preferences(state, change);
  if (!edit) co_return fail(edit.error());
  const WidgetPreferences& next = edit->next;
  if (auto remembered = remember_preferences(state, next); !remembered) co_return fail(remembered.error());
  auto writing = persist_off_the_loop(state, next);
  Status written = co_await std::move(writing);
  co_return AppliedPreferences{next, std::move(written)};
}

Task<Status> set_preferences(WidgetPreferences preferences, AppState& state) {
  auto changing = change_preferences(
      state, [preferences = std::move(preferences)](WidgetPreferences& current) { current = preferences; });
  auto changed = co_await std::move(changing);
  if (!changed) co_return fail(changed.error());
  co_return done();
}

Status remember_preferences(AppState& state, const WidgetPreferences& preferences) {
  if (!state.preferences.replace(preferences)) return settings_unavailable();
  if (state.on_preferences) state.on_preferences(preferences);
  return done();
}

}  // namespace velaro
