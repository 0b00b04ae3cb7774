// A stand-in for the desktop's notification server on a private session bus:
// owns org.freedesktop.Notifications and prints every notification it is
// given, one line each: "notify ID SUMMARY|BODY" (line breaks of the body
// written as "\n"). A test clicks a notification as a person would with
// InvokeDefaultAction(ID), which sends the server's ActionInvoked signal.

#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "bus_stand_in.hpp"

namespace {

// on_call picks Notify's arguments by position, so their order matters: child 1 is the id to
// replace, 3 the summary, 4 the body. GDBus checks calls against these signatures before on_call
// runs, which therefore checks no types.
const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="app.velaro.test.NotificationServer">
    <method name="InvokeDefaultAction"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

constexpr const char* path = "/org/freedesktop/Notifications";
// Starts below the first id handed out, 1, because a replaces value of 0 means a new notification.
guint32 last_id = 0;

std::string one_line(const gchar* text) {
  std::string line;
  for (const gchar* c = text; *c; ++c) line += *c == '\n' ? std::string("\\n") : std::string(1, *c);
  return line;
}

// Chooses by method name alone, which serves both interfaces because their method names differ.
// Each branch answers the invocation once; a caller left without a reply would wait for its
// timeout.
void on_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method_name,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string method = method_name;
  if (method == "Notify") {
    guint32 replaces = 0;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    g_variant_get_child(parameters, 1, "u", &replaces);
    // The & borrows the string from parameters, so it must not be freed or kept past this call.
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    // A replacement keeps its id and does not advance the counter: calls replacing 0, 1 and 0
    // print ids 1, 1 and 2.
    const guint32 id = replaces ? replaces : ++last_id;
    std::printf("notify %u %s|%s\n", id, one_line(summary).c_str(), one_line(body).c_str());
    // Piped stdout is normally buffered in full, so a waiting test needs the flush; coming before
    // the reply, it has the line out before the sender learns its id.
    std::fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (method == "GetCapabilities") {
    const gchar* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (method == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "velaro", "1", "1.2"));
  } else if (method == "InvokeDefaultAction") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    g_dbus_connection_emit_signal(bus, nullptr, path, "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    // CloseNotification ends here: an empty reply, with nothing printed and no signal sent.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main() {
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  return velaro::testing::serve_on_session_bus("org.freedesktop.Notifications", path, introspection, vtable);
}
