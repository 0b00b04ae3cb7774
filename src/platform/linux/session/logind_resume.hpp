#pragma once
// The resume notification: logind's PrepareForSleep(false) on the system bus,
// told at once (ReturnRefresh waits for the network). Without a system bus
// there is simply no notification.

#include <gio/gio.h>

#include <functional>

#include "platform/linux/glib/glib_handles.hpp"

namespace velaro {

class LogindResume {
 public:
  // `on_resume` runs on the event loop at each resume.
  explicit LogindResume(std::function<void()> on_resume);
  ~LogindResume();

  LogindResume(const LogindResume&) = delete;
  LogindResume& operator=(const LogindResume&) = delete;

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer self);

  std::function<void()> on_resume_;
  glib::Object<GCancellable> cancellable_;
  glib::Object<GDBusConnection> bus_;
  guint subscription_ = 0;
};

}  // namespace velaro
