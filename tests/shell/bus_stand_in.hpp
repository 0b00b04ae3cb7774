#pragma once
// What the stand-ins for desktop services on a private session bus share:
// they own a well-known name, serve every interface of their introspection
// text at one object path, print "ready" once the name is theirs, and end
// when they lose it.

#include <gio/gio.h>

#include <cstdio>

namespace velaro::testing {

inline int serve_on_session_bus(const char* name, const char* object_path, const char* introspection,
                                const GDBusInterfaceVTable& vtable) {
  struct Service {
    const char* path;
    GDBusNodeInfo* node;
    const GDBusInterfaceVTable* vtable;
    GMainLoop* loop;
  };
  static Service service;
  service = {object_path, g_dbus_node_info_new_for_xml(introspection, nullptr), &vtable,
             g_main_loop_new(nullptr, FALSE)};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, name, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, gpointer data) {
        const auto* s = static_cast<Service*>(data);
        for (GDBusInterfaceInfo** i = s->node->interfaces; *i; ++i) {
          g_dbus_connection_register_object(bus, s->path, *i, s->vtable, nullptr, nullptr, nullptr);
        }
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer data) { g_main_loop_quit(static_cast<Service*>(data)->loop); },
      &service, nullptr);
  g_main_loop_run(service.loop);
  return 1;
}

}  // namespace velaro::testing
