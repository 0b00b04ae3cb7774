#pragma once
// Our tray icon as a StatusNotifierItem exported with GDBus, so that hosts
// call Activate on a left click (ItemIsMenu is false) and show the exported
// menu on a right click. It follows the desktop's StatusNotifierWatcher: it
// registers with every watcher that appears, and says whether a host is
// there to show it. Nothing here waits: every bus call is asynchronous.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/tray/status_notifier_pixmap.hpp"

namespace velaro {

struct StatusNotifierLook {
  std::string id;
  std::string title;
  std::string icon_name;        // looked up in icon_theme_path first
  std::string icon_theme_path;  // empty for the desktop's theme only
  std::vector<StatusNotifierPixmap> pixmaps;
  std::string menu_path;  // the exported dbusmenu on the same connection
};

struct StatusNotifierActions {
  std::function<void()> activate;            // left click
  std::function<void()> secondary_activate;  // middle click
  // Whether a host shows the icon: told once the first answer is known,
  // then on every change. No session bus, no watcher, or a watcher without
  // a host: false.
  std::function<void(bool)> host_changed;
};

class StatusNotifierItem {
 public:
  StatusNotifierItem(StatusNotifierLook look, StatusNotifierActions actions);
  ~StatusNotifierItem();

  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // What the tooltip shows (`title` empty: the program's title) and the
  // text panels draw beside the icon (`guide`: as wide as the widest label
  // to come, so the panel need not move as it changes). Hosts are told of a
  // change by signal and read the new values.
  void set_tooltip(std::string title, std::string body);
  void set_label(std::string label, std::string guide);

  // The well-known name the item is registered under.
  const std::string& bus_name() const { return bus_name_; }

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self);
  static void on_name_lost(GDBusConnection*, const gchar*, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                GVariant*, gpointer self);
  static void on_host_answer(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer self);

  void forget_watcher();
  void ask_whether_a_host_is_registered();
  void tell_host(bool present);
  GVariant* property(const std::string& name) const;
  void emit(const char* signal, GVariant* parameters);

  StatusNotifierLook look_;
  StatusNotifierActions actions_;
  std::string bus_name_;
  glib::Object<GCancellable> cancellable_;    // ends every call in flight when we go
  glib::Object<GCancellable> watcher_calls_;  // the calls to the current watcher
  glib::Object<GDBusConnection> bus_;
  glib::NodeInfo interface_info_;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  guint host_signal_id_ = 0;
  std::optional<bool> host_present_;
  std::string tooltip_title_;
  std::string tooltip_body_;
  std::string label_;
  std::string label_guide_;
};

}  // namespace velaro
