#include "app/window_preferences.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "app/preference_commands.hpp"
#include "support/failure_log.hpp"
#include "widget/window_queries.hpp"

namespace velaro {
namespace {

using Written = Result<std::shared_ptr<WrittenPreferences>>;
// Asks the window for the change on the event loop.
using WindowRequest = std::function<Status(const WidgetPreferences&)>;

// The file first, then the window, then memory. The window is asked on the
// event loop once the file holds the change; the written change keeps the
// writer lock until then, so a window that refuses gets the file put back
// before any later change reads the preferences. Were the loop to stop
// meanwhile, the posted step is dropped with the lock it holds: nothing waits
// for it.
void change_window_preference(const WindowPreferenceContext& context, PreferencesChange change, WindowRequest request,
                              PreferencesReply reply) {
  AppState& state = context.state;
  AsyncRuntime& runtime = context.runtime;
  EventLoop& loop = context.loop;
  start_preference_change<Written>(state, write_preferences(state, std::move(change)),
                                   [&state, &runtime, &loop, request = std::move(request),
                                    reply = std::move(reply)](std::optional<Written> written) {
                                     loop.post([&state, &runtime, &loop, request, reply, written = std::move(written)] {
                                       if (!written) return reply(fail("settings unavailable"));
                                       if (!*written) return reply(fail(written->error()));
                                       const std::shared_ptr<WrittenPreferences> stored = written->value();
                                       if (auto applied = request(stored->next); !applied) {
                                         // The caller hears of the refusal once the file is back.
                                         runtime.spawn<Status>(
                                             restore_preferences_file(state, stored),
                                             [&loop, reply, refused = applied.error()](const std::optional<Status>&) {
                                               loop.post([reply, refused] { reply(fail(refused)); });
                                             });
                                         return;
                                       }
                                       if (auto remembered = remember_preferences(state, stored->next); !remembered) {
                                         return reply(fail(remembered.error()));
                                       }
                                       reply(stored->next);
                                     });
                                   });
}

}  // namespace

Status apply_lock(WindowHost& host, bool locked) {
  const auto window = find_widget_window(host);
  if (!window) return fail(window.error());
  if (!(*window)->set_ignore_pointer(locked)) return fail("failed to toggle click-through");
  return done();
}

void set_widget_locked(bool locked, const WindowPreferenceContext& context, PreferencesReply reply) {
  WindowHost& host = context.host;
  change_window_preference(
      context, [locked](WidgetPreferences& preferences) { preferences.locked = locked; },
      [&host, locked](const WidgetPreferences&) { return apply_lock(host, locked); }, std::move(reply));
}

void set_widget_always_on_top(bool always_on_top, const WindowPreferenceContext& context, EventSink& events,
                              PreferencesReply reply) {
  WindowHost& host = context.host;
  const auto raise = [&host, always_on_top](const WidgetPreferences&) -> Status {
    const auto window = find_widget_window(host);
    if (!window) return fail(window.error());
    if (auto raised = (*window)->set_always_on_top(always_on_top); !raised) {
      return fail("failed to toggle always-on-top: " + raised.error());
    }
    return done();
  };
  const auto announce = [&events, reply = std::move(reply)](const Result<WidgetPreferences>& changed) {
    // A failed delivery is only logged: the page asks again when it next loads.
    if (changed) log_if_failed(event_not_delivered, events.emit(preferences_changed_event, json_of(*changed)));
    reply(changed);
  };
  change_window_preference(
      context, [always_on_top](WidgetPreferences& preferences) { preferences.always_on_top = always_on_top; }, raise,
      announce);
}

void apply_stored_window_preferences(WindowHost& host, const WidgetPreferences& loaded) {
  if (loaded.locked) log_if_failed("stored lock not applied", apply_lock(host, true));
  if (WidgetWindow* window = host.find_window(widget_window_label)) {
    log_if_failed("stored always-on-top not applied", window->set_always_on_top(loaded.always_on_top));
  }
}

}  // namespace velaro
