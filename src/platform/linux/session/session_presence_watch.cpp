/*
 * Combines two independent sources, logind's lock state and the screen saver's activity, into one
 * `signals_` value and reports the changes that `presence_change` finds in it. Each source runs
 * its own chain of asynchronous calls: get the bus, subscribe, ask for the present state, then
 * follow the signals. If one chain fails, it ends quietly and the other goes on. The callbacks
 * carry a raw `this`, so replies are checked for cancellation or absence before the watch is used.
 */
#include "platform/linux/session/session_presence_watch.hpp"

#include <unistd.h>

#include <memory>
#include <utility>

namespace velaro {
namespace {

constexpr const char* logind = "org.freedesktop.login1";
constexpr const char* logind_path = "/org/freedesktop/login1";
constexpr const char* logind_manager = "org.freedesktop.login1.Manager";
constexpr const char* logind_session = "org.freedesktop.login1.Session";
constexpr const char* properties = "org.freedesktop.DBus.Properties";
// Serves as both the bus name and the interface name in the calls below.
constexpr const char* screen_saver = "org.freedesktop.ScreenSaver";
constexpr const char* screen_saver_path = "/org/freedesktop/ScreenSaver";

// The reply of a call, or none. None also after the watch was cancelled, and
// then the caller must not touch the watch: it is gone.
glib::Variant reply_of(GObject* bus, GAsyncResult* result, bool& cancelled) {
  glib::Error error;
  glib::Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  // Tells a cancelled call from one that merely failed: `on_session_by_pid` still needs the watch
  // after a failure, to try its second question.
  cancelled = error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED);
  return reply;
}

// The bus asked for, or none. None also after the watch was cancelled: then
// the caller must not touch the watch.
glib::Object<GDBusConnection> bus_of(GAsyncResult* result) {
  // The error is dropped because callers treat each failure alike: without a bus they stop.
  return glib::Object<GDBusConnection>(g_bus_get_finish(result, glib::Error().out()));
}

}  // namespace

SessionPresenceWatch::SessionPresenceWatch(std::function<void(PresenceChange)> on_change)
    : on_change_(std::move(on_change)), cancellable_(g_cancellable_new()) {
  // Asynchronous: a missing or slow bus must not delay the start.
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_.get(), on_system_bus, this);
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_session_bus, this);
}

SessionPresenceWatch::~SessionPresenceWatch() {
  // Pending calls then finish as cancelled, and their callbacks return without using `self`. The
  // name watch and the subscriptions do not depend on the cancellable, so they are removed one by
  // one below, while the bus handles still exist.
  g_cancellable_cancel(cancellable_.get());
  if (screen_saver_watch_) g_bus_unwatch_name(screen_saver_watch_);
  if (session_bus_ && active_subscription_) {
    g_dbus_connection_signal_unsubscribe(session_bus_.get(), active_subscription_);
  }
  if (system_bus_ && session_subscription_) {
    g_dbus_connection_signal_unsubscribe(system_bus_.get(), session_subscription_);
  }
}

// Both sources end here. The change is worked out before `signals_` is overwritten, and the new
// state is kept even when nothing is reported, so the next comparison starts from the latest
// values. It is also stored before the callback runs.
void SessionPresenceWatch::update(SessionSignals next) {
  const PresenceChange change = presence_change(signals_, next);
  signals_ = next;
  if (change != PresenceChange::none && on_change_) on_change_(change);
}

void SessionPresenceWatch::set_locked(bool locked) {
  // Starts from a copy so that the other source's flag survives: an unlock while the screen saver
  // is active passes on locked = false and screen_saver_active = true.
  SessionSignals next = signals_;
  next.locked = locked;
  update(next);
}

void SessionPresenceWatch::set_screen_saver_active(bool active) {
  SessionSignals next = signals_;
  next.screen_saver_active = active;
  update(next);
}

// ----- logind -----

void SessionPresenceWatch::on_system_bus(GObject*, GAsyncResult* result, gpointer self) {
  auto bus = bus_of(result);
  if (!bus) return;
  auto* watch = static_cast<SessionPresenceWatch*>(self);
  watch->system_bus_ = std::move(bus);
  // The expected reply type is given, so an answer of another shape arrives as an error and
  // `reply_of` returns none. The callbacks can then unpack the reply without checking its type
  // again.
  g_dbus_connection_call(watch->system_bus_.get(), logind, logind_path, logind_manager, "GetSessionByPID",
                         g_variant_new("(u)", static_cast<guint32>(::getpid())), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, watch->cancellable_.get(), on_session_by_pid, self);
}

void SessionPresenceWatch::on_session_by_pid(GObject* bus, GAsyncResult* result, gpointer self) {
  bool cancelled = false;
  const glib::Variant reply = reply_of(bus, result, cancelled);
  // Must come before the cast and the fallback below, which reads `cancellable_` from the watch.
  if (cancelled) return;
  auto* watch = static_cast<SessionPresenceWatch*>(self);
  if (!reply) {
    // Started outside any session (a user service): logind's "auto" is the
    // user's graphical session then.
    g_dbus_connection_call(G_DBUS_CONNECTION(bus), logind, logind_path, logind_manager, "GetSession",
                           g_variant_new("(s)", "auto"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           watch->cancellable_.get(), on_session_auto, self);
    return;
  }
  const gchar* path = nullptr;
  // `&o` borrows the string from `reply`, so the path is valid only while `reply` lives;
  // `follow_session` copies it into `session_path_`.
  g_variant_get(reply.get(), "(&o)", &path);
  watch->follow_session(path);
}

void SessionPresenceWatch::on_session_auto(GObject* bus, GAsyncResult* result, gpointer self) {
  bool cancelled = false;
  const glib::Variant reply = reply_of(bus, result, cancelled);
  // No session at all: the lock is not known, and counts as open.
  if (!reply) return;
  const gchar* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  static_cast<SessionPresenceWatch*>(self)->follow_session(path);
}

void SessionPresenceWatch::follow_session(const std::string& path) {
  // Set first, because both the subscription and `ask_locked_hint` read the path from this member.
  session_path_ = path;
  // Subscribed before the first look, so that no change falls between the two.
  session_subscription_ = g_dbus_connection_signal_subscribe(
      system_bus_.get(), logind, properties, "PropertiesChanged", session_path_.c_str(), logind_session,
      G_DBUS_SIGNAL_FLAGS_NONE, on_session_properties, this, nullptr);
  ask_locked_hint();
}

void SessionPresenceWatch::ask_locked_hint() {
  g_dbus_connection_call(system_bus_.get(), logind, session_path_.c_str(), properties, "Get",
                         g_variant_new("(ss)", logind_session, "LockedHint"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), on_locked_hint, this);
}

// Answers the first look as well as later questions from `on_session_properties`. A failed reply
// or a value that is not boolean leaves the last known lock state in place.
void SessionPresenceWatch::on_locked_hint(GObject* bus, GAsyncResult* result, gpointer self) {
  bool cancelled = false;
  const glib::Variant reply = reply_of(bus, result, cancelled);
  if (!reply) return;
  GVariant* boxed = nullptr;
  // The reply wraps the property in a variant. Unpacking `v` yields a new reference, which `value`
  // releases.
  g_variant_get(reply.get(), "(v)", &boxed);
  const glib::Variant value(boxed);
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) {
    static_cast<SessionPresenceWatch*>(self)->set_locked(g_variant_get_boolean(value.get()));
  }
}

void SessionPresenceWatch::on_session_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                 const gchar*, GVariant* parameters, gpointer self) {
  // The three parts are the interface name, the changed properties with their values, and the
  // names of properties told without a value. The check makes it valid to take children 1 and 2
  // below.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  auto* watch = static_cast<SessionPresenceWatch*>(self);
  const glib::Variant changed(g_variant_get_child_value(parameters, 1));
  const glib::Variant invalidated(g_variant_get_child_value(parameters, 2));
  // The lookup gives null when the name is missing or its value is not boolean. A changed part of
  // {LockedHint: true} sets the lock at once; an empty one with LockedHint among the invalidated
  // names leads to a new question.
  if (const glib::Variant locked(g_variant_lookup_value(changed.get(), "LockedHint", G_VARIANT_TYPE_BOOLEAN)); locked) {
    watch->set_locked(g_variant_get_boolean(locked.get()));
  } else {
    // A property may be told as changed without its value: then it is asked.
    gsize count = 0;
    // The array itself is ours; the names in it belong to the variant.
    const std::unique_ptr<const gchar*, glib::detail::Free> names(g_variant_get_strv(invalidated.get(), &count));
    for (gsize i = 0; i < count; ++i) {
      if (g_strcmp0(names.get()[i], "LockedHint") == 0) watch->ask_locked_hint();
    }
  }
}

// ----- the screen saver -----

void SessionPresenceWatch::on_session_bus(GObject*, GAsyncResult* result, gpointer self) {
  auto bus_handle = bus_of(result);
  if (!bus_handle) return;
  auto* watch = static_cast<SessionPresenceWatch*>(self);
  watch->session_bus_ = std::move(bus_handle);
  GDBusConnection* bus = watch->session_bus_.get();
  // The signal's path differs between desktops; its sender and interface do not.
  watch->active_subscription_ =
      g_dbus_connection_signal_subscribe(bus, screen_saver, screen_saver, "ActiveChanged", nullptr, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_active_changed, self, nullptr);
  // The watch also reports the present owner, so a screen saver that already runs is asked for its
  // state, and one that starts again later is asked anew. If there is none, the vanished callback
  // sets the flag to false.
  watch->screen_saver_watch_ =
      g_bus_watch_name_on_connection(bus, screen_saver, G_BUS_NAME_WATCHER_FLAGS_NONE, on_screen_saver_appeared,
                                     on_screen_saver_vanished, self, nullptr);
}

void SessionPresenceWatch::on_screen_saver_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer self) {
  auto* watch = static_cast<SessionPresenceWatch*>(self);
  g_dbus_connection_call(bus, screen_saver, screen_saver_path, screen_saver, "GetActive", nullptr,
                         G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, watch->cancellable_.get(),
                         on_screen_saver_active, self);
}

// A screen saver that ended (or crashed) while it ran shows nothing any more.
void SessionPresenceWatch::on_screen_saver_vanished(GDBusConnection*, const gchar*, gpointer self) {
  static_cast<SessionPresenceWatch*>(self)->set_screen_saver_active(false);
}

// Without a reply the flag stays as it was, and `ActiveChanged` can still correct it.
void SessionPresenceWatch::on_screen_saver_active(GObject* bus, GAsyncResult* result, gpointer self) {
  bool cancelled = false;
  const glib::Variant reply = reply_of(bus, result, cancelled);
  if (!reply) return;
  gboolean active = FALSE;
  g_variant_get(reply.get(), "(b)", &active);
  static_cast<SessionPresenceWatch*>(self)->set_screen_saver_active(active);
}

void SessionPresenceWatch::on_active_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                             GVariant* parameters, gpointer self) {
  // A signal's arguments are not checked against an expected type as a call's reply is, so the
  // shape is tested here before unpacking.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean active = FALSE;
  g_variant_get(parameters, "(b)", &active);
  static_cast<SessionPresenceWatch*>(self)->set_screen_saver_active(active);
}

}  // namespace velaro
