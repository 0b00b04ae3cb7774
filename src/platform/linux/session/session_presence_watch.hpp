#pragma once
// Follows whether the user is at the session: logind's LockedHint of this
// process's session on the system bus, and the ActiveChanged signal of the
// session bus's org.freedesktop.ScreenSaver. A desktop that has neither
// reports nothing, and the widget behaves as if the user were always there.

#include <gio/gio.h>

#include <functional>
#include <string>

#include "app/session_presence.hpp"
#include "platform/linux/glib/glib_handles.hpp"

namespace velaro {

class SessionPresenceWatch {
 public:
  // `on_change` runs on the event loop each time the session goes away or
  // comes back, also for what the first look finds (a start in a locked session).
  explicit SessionPresenceWatch(std::function<void(PresenceChange)> on_change);
  ~SessionPresenceWatch();

  SessionPresenceWatch(const SessionPresenceWatch&) = delete;
  SessionPresenceWatch& operator=(const SessionPresenceWatch&) = delete;

 private:
  void update(SessionSignals next);
  void set_locked(bool locked);
  void set_screen_saver_active(bool active);

  // logind, on the system bus.
  static void on_system_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_session_by_pid(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_session_auto(GObject* bus, GAsyncResult* result, gpointer self);
  void follow_session(const std::string& path);
  void ask_locked_hint();
  static void on_locked_hint(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_session_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer self);

  // The screen saver, on the session bus.
  static void on_session_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_screen_saver_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_screen_saver_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_screen_saver_active(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_active_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer self);

  std::function<void(PresenceChange)> on_change_;
  SessionSignals signals_;
  // Cancelled when the watch ends: no reply may reach a watch that is gone.
  glib::Object<GCancellable> cancellable_;
  glib::Object<GDBusConnection> system_bus_;
  std::string session_path_;
  guint session_subscription_ = 0;
  glib::Object<GDBusConnection> session_bus_;
  guint screen_saver_watch_ = 0;
  guint active_subscription_ = 0;
};

}  // namespace velaro
