// The shell's Linux services that reach outside the window: the resume
// notification from logind, and which addresses count as the program's own
// page (only those may use the bridge or be shown).
#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/gtk_page_view.hpp"
#include "platform/linux/logind_resume.hpp"
#include "private_session.hpp"

namespace velaro {
namespace {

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

// Runs the default main context until `done` or the time is up.
template <typename Done>
bool iterate_until(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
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

}  // namespace
}  // namespace velaro
