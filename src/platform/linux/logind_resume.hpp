#pragma once
// The resume notification: logind's PrepareForSleep(false) on the system bus,
// told once the network is back. Wi-Fi reconnects seconds after the wake-up,
// and a refresh before that would fail and leave the figures of before the
// sleep. Without a system bus there is simply no notification.

#include <gio/gio.h>

#include <chrono>
#include <functional>

#include "platform/linux/glib_handles.hpp"
#include "platform/linux/network_wait.hpp"

namespace velaro {

class LogindResume {
 public:
  // `on_resume` runs on the event loop once the network is connected after a
  // resume, or when `longest_network_wait` has passed without a connection.
  explicit LogindResume(std::function<void()> on_resume,
                        std::chrono::milliseconds longest_network_wait = std::chrono::seconds(20));
  ~LogindResume();

  LogindResume(const LogindResume&) = delete;
  LogindResume& operator=(const LogindResume&) = delete;

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer self);

  std::function<void()> on_resume_;
  NetworkWait network_wait_;
  glib::Object<GCancellable> cancellable_;
  glib::Object<GDBusConnection> bus_;
  guint subscription_ = 0;
};

}  // namespace velaro
