#pragma once
// The resume notification: logind's PrepareForSleep(false) on the system bus.
// Without a system bus there is simply no notification.

#include <gio/gio.h>

#include <functional>

namespace velaro {

class LogindResume {
 public:
  explicit LogindResume(std::function<void()> on_resume);
  ~LogindResume();

  LogindResume(const LogindResume&) = delete;
  LogindResume& operator=(const LogindResume&) = delete;

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer self);

  std::function<void()> on_resume_;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
};

}  // namespace velaro
