// The watch on the Secret Service against a real gnome-keyring on a private
// bus: locking and unlocking the keyring are reported, a look-alike signal
// from another peer is not.
#include "platform/linux/session/credential_store_watch.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>

#include <gtest/gtest.h>

#include "platform/linux/session/secret_service_backend.hpp"
#include "private_session.hpp"

namespace velaro {
namespace {

using namespace std::chrono_literals;
using testing::iterate_until;
using testing::KeyringDaemon;
using testing::PrivateBus;
using testing::round_trip;
using testing::run_past;

constexpr const char* secrets = "org.freedesktop.secrets";
constexpr const char* secrets_path = "/org/freedesktop/secrets";

GVariant* call(GDBusConnection* bus, const char* interface, const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, secrets, secrets_path, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
  }
  return reply;
}

std::string default_collection(GDBusConnection* bus) {
  GVariant* reply = call(bus, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
  if (!reply) return {};
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string collection = path;
  g_variant_unref(reply);
  return collection;
}

void set_locked(GDBusConnection* bus, const std::string& collection, bool locked) {
  if (locked) {
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&objects, "o", collection.c_str());
    if (GVariant* reply = call(bus, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &objects))) {
      g_variant_unref(reply);
    }
    return;
  }
  // What the login screen does: hand gnome-keyring the password, here over a
  // session without transport encryption.
  GVariant* opened = call(bus, "org.freedesktop.Secret.Service", "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")));
  if (!opened) return;
  GVariant* output = nullptr;
  const gchar* session = nullptr;
  g_variant_get(opened, "(v&o)", &output, &session);
  constexpr std::string_view password = "test-password";
  GVariant* secret =
      g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
  if (GVariant* reply = call(bus, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                             "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection.c_str(), secret))) {
    g_variant_unref(reply);
  }
  g_variant_unref(output);
  g_variant_unref(opened);
}

// The watch reports a change once the service has been quiet a moment (a
// quarter of a second); a timer this long falls due after that.
constexpr std::chrono::milliseconds longer_than_the_settling = 1s;

// Tells when the signals a peer sent have reached the callbacks of this
// process's session-bus connection (the watch's): a marker the peer sends
// after them arrives after them, and its callback runs after theirs.
class Marker {
 public:
  explicit Marker(GDBusConnection* receiver)
      : receiver_(receiver),
        subscription_(g_dbus_connection_signal_subscribe(receiver, nullptr, "app.velaro.Test", "Marker",
                                                         "/app/velaro/Test", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         &Marker::on_marker, this, nullptr)) {}
  ~Marker() { g_dbus_connection_signal_unsubscribe(receiver_, subscription_); }
  Marker(const Marker&) = delete;
  Marker& operator=(const Marker&) = delete;

  bool all_sent_arrived(GDBusConnection* sender) {
    // The marker's match is on the bus before the marker leaves.
    if (!round_trip(receiver_)) return false;
    const int marker = ++sent_;
    g_dbus_connection_emit_signal(sender, nullptr, "/app/velaro/Test", "app.velaro.Test", "Marker", nullptr, nullptr);
    g_dbus_connection_flush_sync(sender, nullptr, nullptr);
    return iterate_until([&] { return heard_ >= marker; }, 20s);
  }

 private:
  static void on_marker(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        gpointer self) {
    ++static_cast<Marker*>(self)->heard_;
  }

  GDBusConnection* receiver_;
  guint subscription_;
  int sent_ = 0;
  int heard_ = 0;
};

TEST(CredentialStoreWatch, LockAndUnlockAreReportedAndOtherSendersAreNot) {
  PrivateBus bus;
  ASSERT_TRUE(bus.started());
  ASSERT_TRUE(testing::use_session_bus(bus.address()));
  KeyringDaemon keyring(bus.address());
  ASSERT_TRUE(keyring.started());
  ASSERT_TRUE(testing::wait_for_name_owner(secrets, 10s));
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(session, nullptr);
  SecretServiceBackend store;
  ASSERT_TRUE(iterate_until([&] { return store.make_entry("app.test", "a"); }, 10s));
  const std::string collection = default_collection(session);
  ASSERT_FALSE(collection.empty());

  int changes = 0;
  CredentialStoreWatch watch([&] { ++changes; });
  // Nothing has changed yet: the service running at start is no news. The
  // watch's first look at the service's name is answered before a later call,
  // and what it would have started then has settled before a longer timer.
  ASSERT_TRUE(round_trip(session));
  ASSERT_TRUE(run_past(longer_than_the_settling));
  EXPECT_EQ(changes, 0);

  set_locked(session, collection, true);
  ASSERT_TRUE(iterate_until([&] { return changes == 1; }, 20s)) << "a lock was not reported";
  EXPECT_FALSE(store.make_entry("app.test", "a"));

  // Another peer cannot make the widget think the store changed.
  GDBusConnection* stranger = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(stranger, nullptr);
  g_dbus_connection_emit_signal(
      stranger, nullptr, collection.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new("(sa{sv}as)", "org.freedesktop.Secret.Collection", nullptr, nullptr), nullptr);
  g_dbus_connection_emit_signal(stranger, nullptr, secrets_path, "org.freedesktop.Secret.Service", "CollectionChanged",
                                g_variant_new("(o)", collection.c_str()), nullptr);
  Marker marker(session);
  ASSERT_TRUE(marker.all_sent_arrived(stranger));
  ASSERT_TRUE(run_past(longer_than_the_settling));
  EXPECT_EQ(changes, 1);

  set_locked(session, collection, false);
  ASSERT_TRUE(iterate_until([&] { return changes == 2; }, 20s)) << "an unlock was not reported";
  EXPECT_TRUE(store.make_entry("app.test", "a"));

  g_object_unref(stranger);
  g_object_unref(session);
}

}  // namespace
}  // namespace velaro
