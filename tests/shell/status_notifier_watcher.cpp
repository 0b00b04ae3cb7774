// A stand-in for a desktop panel on a private session bus: owns
// org.kde.StatusNotifierWatcher, says a host is registered, and prints the
// bus name and object path of every item that registers, one per line.

#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "bus_stand_in.hpp"

namespace {

const char* introspection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // Items pass either an object path (then the sender is the bus name) or a bus name.
    if (service[0] == '/') {
      std::printf("%s %s\n", sender, service);
    } else {
      std::printf("%s /StatusNotifierItem\n", service);
    }
    std::fflush(stdout);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                      gpointer) {
  const std::string property = name;
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

}  // namespace

int main() {
  static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
  return velaro::testing::serve_on_session_bus("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", introspection,
                                               vtable);
}
