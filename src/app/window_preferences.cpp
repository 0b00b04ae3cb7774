#include "app/window_preferences.hpp"

#include "profiles/settings_files.hpp"
#include "app/preference_commands.hpp"
#include "widget/window_queries.hpp"

namespace velaro {
namespace {

// Undoes a write whose window request then failed. A failure here cannot be
// reported any better than the window's own, so it is dropped.
void restore_file(AppState& state, const WidgetPreferences& previous) {
  (void)persist_preferences(state.preferences_path, previous);
}

}  // namespace

Status apply_lock(WindowHost& host, bool locked) {
  const auto window = find_widget_window(host);
  if (!window) return fail(window.error());
  if (!(*window)->set_ignore_pointer(locked)) return fail("failed to toggle click-through");
  return done();
}

Result<WidgetPreferences> set_widget_locked(bool locked, WindowHost& host, AppState& state) {
  const auto previous = get_preferences(state);
  if (!previous) return fail(previous.error());
  WidgetPreferences next = *previous;
  next.locked = locked;

  if (auto written = persist_preferences(state.preferences_path, next); !written) return fail(written.error());
  if (auto applied = apply_lock(host, locked); !applied) {
    restore_file(state, *previous);
    return fail(applied.error());
  }
  if (auto remembered = remember_preferences(state, next); !remembered) return fail(remembered.error());
  return next;
}

Result<WidgetPreferences> set_widget_always_on_top(bool always_on_top, WindowHost& host, EventSink& events,
                                                   AppState& state) {
  const auto previous = get_preferences(state);
  if (!previous) return fail(previous.error());
  WidgetPreferences next = *previous;
  next.always_on_top = always_on_top;

  if (auto written = persist_preferences(state.preferences_path, next); !written) return fail(written.error());
  const auto window = find_widget_window(host);
  if (!window) {
    restore_file(state, *previous);
    return fail(window.error());
  }
  if (auto raised = (*window)->set_always_on_top(always_on_top); !raised) {
    restore_file(state, *previous);
    return fail("failed to toggle always-on-top: " + raised.error());
  }
  if (auto remembered = remember_preferences(state, next); !remembered) return fail(remembered.error());
  // A failed delivery is ignored: the page asks again when it next loads.
  const OrderedJson payload = json_of(next);
  const Status delivered = events.emit(preferences_changed_event, payload);
  (void)delivered;
  return next;
}

void apply_stored_window_preferences(WindowHost& host, const WidgetPreferences& loaded) {
  if (loaded.locked) (void)apply_lock(host, true);
  if (WidgetWindow* window = host.find_window(widget_window_label)) {
    (void)window->set_always_on_top(loaded.always_on_top);
  }
}

}  // namespace velaro
