/*
 * Reaches the system bus asynchronously, subscribes to logind's sleep signal there and passes on
 * only the wake-up half of it. The callbacks carry a raw `this`, so the destructor cancels a
 * pending bus request and drops the subscription.
 */
#include "platform/linux/session/logind_resume.hpp"

#include <utility>

namespace velaro {

LogindResume::LogindResume(std::function<void()> on_resume) : on_resume_(std::move(on_resume)) {
  cancellable_.reset(g_cancellable_new());
  // Asynchronous: a missing or slow system bus must not delay the start.
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_.get(), on_bus, this);
}

LogindResume::~LogindResume() {
  // A request still pending then finishes with an error, which `on_bus` sees as a null bus before
  // it uses `self`.
  g_cancellable_cancel(cancellable_.get());
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void LogindResume::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  glib::Object<GDBusConnection> bus(g_bus_get_finish(result, glib::Error().out()));
  // Also the path taken after cancellation, when `self` is gone: touch nothing.
  if (!bus) return;
  auto* resume = static_cast<LogindResume*>(self);
  resume->bus_ = std::move(bus);
  resume->subscription_ = g_dbus_connection_signal_subscribe(
      resume->bus_.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, self, nullptr);
}

void LogindResume::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer self) {
  // `g_variant_get` requires a value that matches its format string, so other shapes are dropped
  // first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean going_to_sleep = TRUE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  auto* resume = static_cast<LogindResume*>(self);
  // The signal carries true before the suspend and false after it.
  if (!going_to_sleep && resume->on_resume_) resume->on_resume_();
}

}  // namespace velaro
