/*
 * Turns D-Bus traffic about the Secret Service into one delayed callback. The constructor
 * registers two signal subscriptions and a name watch on the session bus, and all three carry a
 * raw `this`. Signals, and a service that starts later, lead to the same settle timer, whose
 * expiry calls `changed_`. The destructor must therefore take the registrations down.
 */
#include "platform/linux/session/credential_store_watch.hpp"

namespace velaro {
namespace {

constexpr const char* secret_service_name = "org.freedesktop.secrets";
// An unlock changes several properties and collections at once.
constexpr std::chrono::milliseconds settle_time{250};

}  // namespace

CredentialStoreWatch::CredentialStoreWatch(std::function<void()> changed) : changed_(std::move(changed)) {
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Without a session bus the object stays idle: nothing is registered and the callback never
  // runs.
  if (!bus_) return;
  // Only the service's own owner counts as a sender: nobody else can make
  // the widget look again (and looking again is all it would do).
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      bus_.get(), secret_service_name, "org.freedesktop.Secret.Service", nullptr, "/org/freedesktop/secrets", nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &CredentialStoreWatch::on_signal, this, nullptr));
  // The null path matches any collection; the last filter compares the signal's first argument,
  // the interface whose properties changed.
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      bus_.get(), secret_service_name, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr,
      "org.freedesktop.Secret.Collection", G_DBUS_SIGNAL_FLAGS_NONE, &CredentialStoreWatch::on_signal, this, nullptr));
  name_watch_ = g_bus_watch_name_on_connection(bus_.get(), secret_service_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &CredentialStoreWatch::on_owner_appeared,
                                               &CredentialStoreWatch::on_owner_vanished, this, nullptr);
}

CredentialStoreWatch::~CredentialStoreWatch() {
  if (name_watch_) g_bus_unwatch_name(name_watch_);
  for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
}

void CredentialStoreWatch::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                     GVariant*, gpointer self) {
  static_cast<CredentialStoreWatch*>(self)->settle_then_report();
}

// The watch first reports how things stand. With the service running, both flags are still false
// and nothing is reported; with it absent, `on_owner_vanished` has set `service_gone_`, so the
// later start is reported.
void CredentialStoreWatch::on_owner_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  auto* watch = static_cast<CredentialStoreWatch*>(self);
  // The first report only tells that the service runs already.
  const bool started_later = watch->service_gone_ || watch->service_seen_;
  watch->service_seen_ = true;
  watch->service_gone_ = false;
  if (started_later) watch->settle_then_report();
}

void CredentialStoreWatch::on_owner_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* watch = static_cast<CredentialStoreWatch*>(self);
  watch->service_gone_ = true;
}

void CredentialStoreWatch::settle_then_report() {
  settle_timer_.start(settle_time, [this] {
    if (changed_) changed_();
  });
}

}  // namespace velaro
