/*
 * Turns logind's PrepareForSleep signal into a call of on_resume_ after a wake-up. The constructor
 * asks for the system bus, on_bus subscribes once it is there, and on_signal hands the callback to
 * network_wait_, which holds it until the network is back or the wait runs out. Both bus callbacks
 * get this object as a bare pointer, so the destructor has to cancel the request and drop the
 * subscription.
 */
#include "platform/linux/logind_resume.hpp"

namespace velaro {

LogindResume::LogindResume(std::function<void()> on_resume, std::chrono::milliseconds longest_network_wait)
    : on_resume_(std::move(on_resume)), network_wait_(longest_network_wait) {
  cancellable_ = g_cancellable_new();
  // Asynchronous: a missing or slow system bus must not delay the start.
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_, on_bus, this);
}

LogindResume::~LogindResume() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (bus_) {
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

void LogindResume::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    // Also the path taken after cancellation, when `self` is gone: touch nothing.
    g_error_free(error);
    return;
  }
  auto* resume = static_cast<LogindResume*>(self);
  resume->bus_ = bus;
  resume->subscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, self, nullptr);
}

void LogindResume::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean going_to_sleep = TRUE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  auto* resume = static_cast<LogindResume*>(self);
  // The signal comes with true before the sleep and with false after the wake-up; only false goes
  // on. A second resume during a wait replaces the waiting call, so the two end in one.
  if (!going_to_sleep && resume->on_resume_) resume->network_wait_.run_when_connected(resume->on_resume_);
}

}  // namespace velaro
