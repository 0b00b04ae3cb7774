#pragma once
// Tells when the Secret Service's collections change: one is unlocked or
// locked, made or removed, or the service itself starts. A keyring still
// locked when the widget starts at login is then looked at again once the
// user unlocks it, instead of reading as "no key" until a restart.

#include <gio/gio.h>

#include <functional>
#include <vector>

#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/glib/glib_timer.hpp"

namespace velaro {

class CredentialStoreWatch {
 public:
  // `changed` runs on the event-loop thread, once per burst of changes.
  explicit CredentialStoreWatch(std::function<void()> changed);
  ~CredentialStoreWatch();
  CredentialStoreWatch(const CredentialStoreWatch&) = delete;
  CredentialStoreWatch& operator=(const CredentialStoreWatch&) = delete;

 private:
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        gpointer self);
  static void on_owner_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_owner_vanished(GDBusConnection*, const gchar*, gpointer self);
  void settle_then_report();

  std::function<void()> changed_;
  glib::Object<GDBusConnection> bus_;
  std::vector<guint> subscriptions_;
  guint name_watch_ = 0;
  glib::Timer settle_timer_;
  bool service_seen_ = false;
  bool service_gone_ = false;
};

}  // namespace velaro
