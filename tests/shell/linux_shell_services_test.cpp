// The shell's Linux services that reach outside the window: the resume
// notification from logind, the desktop's proxy lookup, and which addresses
// count as the program's own page (only those may use the bridge or be shown).
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/gtk_page_view.hpp"
#include "platform/linux/logind_resume.hpp"
#include "platform/linux/system_proxy.hpp"
#include "private_session.hpp"

namespace velaro {
namespace {

using testing::iterate_until;

TEST(OwnPageAddress, OnlyThePagesOwnOriginCounts) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"velaro://app/", true},
      {"velaro://app/index.html", true},
      {"velaro://app/face.js?x=1", true},
      {"velaro://app", false},
      {"velaro://apple/index.html", false},
      {"velaro://app.evil/", false},
      {"VELARO://app/", false},
      {"https://velaro.app/", false},
      {"file:///velaro://app/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_page_address(c.uri), c.own) << c.uri;
}

GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

void prepare_for_sleep(GDBusConnection* sender, bool going_to_sleep) {
  g_dbus_connection_emit_signal(sender, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                "PrepareForSleep", g_variant_new("(b)", going_to_sleep), nullptr);
  g_dbus_connection_flush_sync(sender, nullptr, nullptr);
}

// logind on a private bus that stands in for the system bus.
TEST(LogindResume, ResumeFromLogindIsReportedOnceAndNobodyElseCanFakeIt) {
  testing::PrivateBus bus;
  ASSERT_TRUE(bus.started());
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);

  int resumes = 0;
  LogindResume resume([&] { ++resumes; });

  GDBusConnection* logind = connect(bus.address());
  GDBusConnection* impostor = connect(bus.address());
  ASSERT_NE(logind, nullptr);
  ASSERT_NE(impostor, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      logind, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.login1", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  // The subscription is made once the bus connection is up, which takes a few
  // milliseconds on a local bus; the margin is for a busy machine.
  iterate_until([] { return false; }, std::chrono::seconds(1));

  prepare_for_sleep(impostor, false);
  prepare_for_sleep(logind, true);
  iterate_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(resumes, 0) << "going to sleep, or a sender that is not logind, is no resume";

  prepare_for_sleep(logind, false);
  EXPECT_TRUE(iterate_until([&] { return resumes > 0; }));
  iterate_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(resumes, 1);

  g_object_unref(impostor);
  g_object_unref(logind);
}

TEST(LogindResume, WithoutASystemBusThereIsNoNotificationAndNoError) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velaro-test-bus", 1);
  int resumes = 0;
  {
    LogindResume resume([&] { ++resumes; });
    iterate_until([] { return false; }, std::chrono::milliseconds(200));
  }
  // Destroyed with the connection attempt possibly still pending: nothing may run afterwards.
  iterate_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(resumes, 0);
}

// A proxy resolver that does not answer, like a desktop whose proxy script
// hangs: it waits until its lookup is cancelled and then fails as cancelled.
// A lookup made without a deadline gets, after ten seconds, a proxy named.
std::atomic<bool> stuck_lookup_was_cancelled{false};

gchar** late_answer() {
  const gchar* proxies[] = {"http://127.0.0.1:9", nullptr};
  return g_strdupv(const_cast<gchar**>(proxies));
}

gchar** stuck_lookup(GProxyResolver*, const gchar*, GCancellable* cancellable, GError** error) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) {
      stuck_lookup_was_cancelled = true;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return late_answer();
}

// A resolver that pays no heed to cancelling: it answers once the test lets
// it (or after ten seconds).
std::atomic<bool> heedless_may_answer{false};
std::atomic<bool> heedless_answered{false};

gchar** heedless_lookup(GProxyResolver*, const gchar*, GCancellable*, GError**) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!heedless_may_answer && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  heedless_answered = true;
  return late_answer();
}

GProxyResolver* new_resolver(const char* type_name, GInterfaceInitFunc set_lookup) {
  GType type = g_type_from_name(type_name);
  if (!type) {
    type = g_type_register_static_simple(G_TYPE_OBJECT, type_name, sizeof(GObjectClass), nullptr, sizeof(GObject),
                                         nullptr, static_cast<GTypeFlags>(0));
    const GInterfaceInfo resolver{set_lookup, nullptr, nullptr};
    g_type_add_interface_static(type, G_TYPE_PROXY_RESOLVER, &resolver);
  }
  return G_PROXY_RESOLVER(g_object_new(type, nullptr));
}

TEST(SystemProxy, ResolverThatDoesNotAnswerInTimeGivesNone) {
  // None: libcurl falls back to the proxy environment variables.
  GProxyResolver* stuck = new_resolver("VelaroStuckProxyResolver", [](gpointer iface, gpointer) {
    static_cast<GProxyResolverInterface*>(iface)->lookup = stuck_lookup;
  });
  EXPECT_EQ(resolver_proxy_for(stuck, "https://velaro.app/v1/usage", proxy_lookup_limit), std::nullopt);
  EXPECT_TRUE(stuck_lookup_was_cancelled);
  g_object_unref(stuck);

  GProxyResolver* heedless = new_resolver("VelaroHeedlessProxyResolver", [](gpointer iface, gpointer) {
    static_cast<GProxyResolverInterface*>(iface)->lookup = heedless_lookup;
  });
  EXPECT_EQ(resolver_proxy_for(heedless, "https://velaro.app/v1/usage", std::chrono::milliseconds(50)), std::nullopt)
      << "an answer after the deadline";
  // The caller did not wait for it: a quit waits for no proxy script.
  EXPECT_FALSE(heedless_answered) << "the lookup returned only once the resolver had answered";
  heedless_may_answer = true;
  g_object_unref(heedless);
}

TEST(SystemProxy, ResolverAnswersPassThrough) {
  const gchar* ignored[] = {"localhost", nullptr};
  GProxyResolver* simple = g_simple_proxy_resolver_new("http://127.0.0.1:3128", const_cast<gchar**>(ignored));
  EXPECT_EQ(resolver_proxy_for(simple, "https://velaro.app/v1/usage", proxy_lookup_limit), "http://127.0.0.1:3128");
  EXPECT_EQ(resolver_proxy_for(simple, "https://localhost/v1/usage", proxy_lookup_limit), "direct://");
  EXPECT_EQ(resolver_proxy_for(simple, "not a url", proxy_lookup_limit), std::nullopt);
  g_object_unref(simple);
}

}  // namespace
}  // namespace velaro
