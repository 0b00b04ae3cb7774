// Whether the user is at the session, followed on private buses: a stand-in
// logind on the one that plays the system bus, a stand-in screen saver on the
// session bus. The lock and the screen saver make the session away, look-alike
// signals from other peers do not, and while away the service is asked nothing.
#include "platform/linux/session/session_presence_watch.hpp"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/event_sink.hpp"
#include "app/snapshot_commands.hpp"
#include "private_session.hpp"
#include "testing/state_fixture.hpp"

namespace velaro {
namespace {

using namespace std::chrono_literals;
using testing::iterate_until;
using testing::let_time_pass;
using testing::PrivateBus;

constexpr const char* session_path = "/org/freedesktop/login1/session/c2";

GVariant* ask_bus(GDBusConnection* connection, const char* method, GVariant* parameters, const char* reply_type) {
  return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE(reply_type),
                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

// Owns `name`, waiting for a stand-in of an earlier case to let go of it (the
// bus hears of a closed connection a moment later).
bool own_name(GDBusConnection* connection, const char* name) {
  GVariant* reply = ask_bus(connection, "RequestName", g_variant_new("(su)", name, 0u), "(u)");
  if (!reply) return false;
  g_variant_unref(reply);
  const auto owned = [&] {
    GVariant* owner = ask_bus(connection, "GetNameOwner", g_variant_new("(s)", name), "(s)");
    if (!owner) return false;
    const gchar* unique = nullptr;
    g_variant_get(owner, "(&s)", &unique);
    const bool ours = g_strcmp0(unique, g_dbus_connection_get_unique_name(connection)) == 0;
    g_variant_unref(owner);
    return ours;
  };
  for (int i = 0; i < 300 && !owned(); ++i) std::this_thread::sleep_for(10ms);
  return owned();
}

// A peer of the bus with objects of its own, served on this thread's main
// context (the tests iterate it), and gone with its connection.
class BusPeer {
 public:
  explicit BusPeer(const std::string& address) : connection_(testing::connect_to_bus(address)) {}
  ~BusPeer() {
    if (!connection_) return;
    for (guint id : objects_) g_dbus_connection_unregister_object(connection_, id);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  GDBusConnection* connection() const { return connection_; }

  void serve(const char* path, const char* introspection, const GDBusInterfaceVTable& vtable, gpointer self) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    for (GDBusInterfaceInfo** i = node->interfaces; *i; ++i) {
      objects_.push_back(g_dbus_connection_register_object(connection_, path, *i, &vtable, self, nullptr, nullptr));
    }
    g_dbus_node_info_unref(node);
  }

  void emit(const char* path, const char* interface, const char* signal, GVariant* parameters) const {
    g_dbus_connection_emit_signal(connection_, nullptr, path, interface, signal, parameters, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  GDBusConnection* connection_;
  std::vector<guint> objects_;
};

void emit_locked_hint(const BusPeer& sender, bool locked) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "LockedHint", g_variant_new_boolean(locked));
  sender.emit(session_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
              g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, nullptr));
}

// logind with one session, "c2", whose LockedHint the test sets. Like logind,
// it finds the session of a process by its id, or, for a process outside any
// session, only as "auto" (the user's graphical session).
class StandInLogind {
 public:
  StandInLogind(const std::string& address, bool finds_us_by_pid, bool locked)
      : peer_(address), finds_us_by_pid_(finds_us_by_pid), locked_(locked) {
    if (!peer_.connection()) return;
    static const GDBusInterfaceVTable manager{&StandInLogind::on_call, nullptr, nullptr, {}};
    static const GDBusInterfaceVTable session{nullptr, &StandInLogind::on_get, nullptr, {}};
    peer_.serve("/org/freedesktop/login1", R"(<node><interface name="org.freedesktop.login1.Manager">
        <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
        <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
      </interface></node>)",
                manager, this);
    peer_.serve(session_path, R"(<node><interface name="org.freedesktop.login1.Session">
        <property name="LockedHint" type="b" access="read"/></interface></node>)",
                session, this);
    started_ = own_name(peer_.connection(), "org.freedesktop.login1");
  }

  bool started() const { return started_; }
  int lock_questions() const { return lock_questions_; }

  // Told with its value, as logind tells it.
  void set_locked(bool locked) {
    locked_ = locked;
    emit_locked_hint(peer_, locked);
  }
  // Told only as changed: the watcher must ask.
  void set_locked_quietly(bool locked) {
    locked_ = locked;
    const gchar* invalidated[] = {"LockedHint", nullptr};
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    peer_.emit(session_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
               g_variant_new("(sa{sv}^as)", "org.freedesktop.login1.Session", &changed, invalidated));
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    const auto* logind = static_cast<StandInLogind*>(self);
    bool found = false;
    if (g_strcmp0(method, "GetSessionByPID") == 0) {
      guint32 pid = 0;
      g_variant_get(parameters, "(u)", &pid);
      found = logind->finds_us_by_pid_ && pid == static_cast<guint32>(::getpid());
    } else {
      const gchar* id = nullptr;
      g_variant_get(parameters, "(&s)", &id);
      found = g_strcmp0(id, "auto") == 0 || g_strcmp0(id, "c2") == 0;
    }
    if (!found) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.login1.NoSessionForPID", "no session");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", session_path));
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                          gpointer self) {
    auto* logind = static_cast<StandInLogind*>(self);
    ++logind->lock_questions_;
    return g_variant_new_boolean(logind->locked_);
  }

  BusPeer peer_;
  bool finds_us_by_pid_;
  bool locked_;
  bool started_ = false;
  int lock_questions_ = 0;
};

// A screen saver on the session bus that answers GetActive and says
// ActiveChanged, at /org/freedesktop/ScreenSaver.
class StandInScreenSaver {
 public:
  StandInScreenSaver(const std::string& address, bool active) : peer_(address), active_(active) {
    if (!peer_.connection()) return;
    static const GDBusInterfaceVTable vtable{&StandInScreenSaver::on_call, nullptr, nullptr, {}};
    peer_.serve("/org/freedesktop/ScreenSaver", R"(<node><interface name="org.freedesktop.ScreenSaver">
        <method name="GetActive"><arg type="b" direction="out"/></method>
        <signal name="ActiveChanged"><arg type="b"/></signal></interface></node>)",
                vtable, this);
    started_ = own_name(peer_.connection(), "org.freedesktop.ScreenSaver");
  }

  bool started() const { return started_; }
  int questions() const { return questions_; }

  void set_active(bool active) {
    active_ = active;
    peer_.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
               g_variant_new("(b)", active));
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* saver = static_cast<StandInScreenSaver*>(self);
    ++saver->questions_;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", saver->active_));
  }

  BusPeer peer_;
  bool active_;
  bool started_ = false;
  int questions_ = 0;
};

// The two buses of a desktop: one stands in for the system bus, the other is
// this process's session bus.
class PresenceBuses {
 public:
  PresenceBuses() {
    if (!system_bus.started() || !session_bus.started()) return;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus.address().c_str(), 1);
    ready = testing::use_session_bus(session_bus.address());
  }

  PrivateBus system_bus;
  PrivateBus session_bus;
  bool ready = false;
};

std::string name_of(PresenceChange change) {
  switch (change) {
    case PresenceChange::none: return "none";
    case PresenceChange::went_away: return "away";
    case PresenceChange::came_back: return "back";
  }
  return "?";
}

// The changes a watch reports, as words.
struct HeardChanges {
  std::vector<std::string> heard;
  std::function<void(PresenceChange)> listener() {
    return [this](PresenceChange change) { heard.push_back(name_of(change)); };
  }
  // Waits for `count` changes when more are expected, else gives a stray one time to come.
  void settle(std::size_t count) {
    if (heard.size() < count) {
      iterate_until([&] { return heard.size() >= count; });
    } else {
      let_time_pass(300ms);
    }
  }
};

TEST(SessionPresenceWatch, TheLockAndTheScreenSaverMakeTheSessionAwayAndOtherPeersCannotFakeEither) {
  PresenceBuses buses;
  ASSERT_TRUE(buses.ready);
  StandInLogind logind(buses.system_bus.address(), true, false);
  StandInScreenSaver saver(buses.session_bus.address(), false);
  ASSERT_TRUE(logind.started() && saver.started());
  BusPeer system_impostor(buses.system_bus.address());
  BusPeer session_impostor(buses.session_bus.address());

  HeardChanges changes;
  auto watch = std::make_unique<SessionPresenceWatch>(changes.listener());
  ASSERT_TRUE(iterate_until([&] { return logind.lock_questions() > 0 && saver.questions() > 0; }))
      << "the watch never looked at the lock or the screen saver";
  changes.settle(0);
  EXPECT_TRUE(changes.heard.empty()) << "an open session with no screen saver is no change";

  std::unique_ptr<StandInScreenSaver> later_saver;
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> heard_so_far;
  };
  const Step steps[] = {
      {"another peer says the screen saver runs",
       [&] {
         session_impostor.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                               g_variant_new("(b)", TRUE));
       },
       {}},
      {"another peer says the session is locked", [&] { emit_locked_hint(system_impostor, true); }, {}},
      {"the session locks", [&] { logind.set_locked(true); }, {"away"}},
      {"the screen saver starts as well", [&] { saver.set_active(true); }, {"away"}},
      {"the session unlocks under the screen saver", [&] { logind.set_locked(false); }, {"away"}},
      {"the screen saver stops", [&] { saver.set_active(false); }, {"away", "back"}},
      {"the lock is told without its value", [&] { logind.set_locked_quietly(true); }, {"away", "back", "away"}},
      {"and so is the unlock", [&] { logind.set_locked_quietly(false); }, {"away", "back", "away", "back"}},
      {"the screen saver starts again", [&] { saver.set_active(true); }, {"away", "back", "away", "back", "away"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    changes.settle(step.heard_so_far.size());
    EXPECT_EQ(changes.heard, step.heard_so_far);
  }
}

TEST(SessionPresenceWatch, ARunningScreenSaverThatQuitsShowsNothingAnyMore) {
  PresenceBuses buses;
  ASSERT_TRUE(buses.ready);
  HeardChanges changes;
  SessionPresenceWatch watch(changes.listener());
  changes.settle(0);
  EXPECT_TRUE(changes.heard.empty()) << "no logind and no screen saver is no change";

  {
    // One that starts after the widget is followed as well.
    StandInScreenSaver saver(buses.session_bus.address(), false);
    ASSERT_TRUE(saver.started());
    ASSERT_TRUE(iterate_until([&] { return saver.questions() > 0; }));
    saver.set_active(true);
    changes.settle(1);
    EXPECT_EQ(changes.heard, (std::vector<std::string>{"away"}));
  }
  changes.settle(2);
  EXPECT_EQ(changes.heard, (std::vector<std::string>{"away", "back"}));
}

// What the first look finds counts: a widget started in a locked session, or
// under a running screen saver, is away until the user is back.
TEST(SessionPresenceWatch, WhatTheFirstLookFindsCounts) {
  PresenceBuses buses;
  ASSERT_TRUE(buses.ready);
  struct Case {
    const char* what;
    bool found_by_pid;
    bool locked;
    bool screen_saver_active;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"locked, the session found by the process", true, true, false, {"away"}},
      {"locked, the process outside any session", false, true, false, {"away"}},
      {"under a running screen saver", true, false, true, {"away"}},
      {"neither", true, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInLogind logind(buses.system_bus.address(), c.found_by_pid, c.locked);
    StandInScreenSaver saver(buses.session_bus.address(), c.screen_saver_active);
    ASSERT_TRUE(logind.started() && saver.started());
    HeardChanges changes;
    SessionPresenceWatch watch(changes.listener());
    ASSERT_TRUE(iterate_until([&] { return logind.lock_questions() > 0 && saver.questions() > 0; }));
    changes.settle(c.heard.size());
    EXPECT_EQ(changes.heard, c.heard);
    if (c.locked) logind.set_locked(false);
    if (c.screen_saver_active) saver.set_active(false);
    if (!c.heard.empty()) {
      changes.settle(2);
      EXPECT_EQ(changes.heard, (std::vector<std::string>{"away", "back"}));
    }
  }
}

TEST(SessionPresenceWatch, WithoutASystemBusTheScreenSaverStillCountsAndAnEndedWatchHearsNothing) {
  PresenceBuses buses;
  ASSERT_TRUE(buses.ready);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velaro-test-bus", 1);
  StandInScreenSaver saver(buses.session_bus.address(), true);
  ASSERT_TRUE(saver.started());
  HeardChanges changes;
  {
    SessionPresenceWatch watch(changes.listener());
    changes.settle(1);
    EXPECT_EQ(changes.heard, (std::vector<std::string>{"away"}));
  }
  {
    // Ended while its first questions may still be on their way.
    SessionPresenceWatch short_lived(changes.listener());
  }
  saver.set_active(false);
  let_time_pass(300ms);
  EXPECT_EQ(changes.heard, (std::vector<std::string>{"away"}));
}

// The page's side of the refresh: "refresh-requested" is one forced refresh.
class PageStandIn final : public EventSink {
 public:
  explicit PageStandIn(std::function<void()> refresh) : refresh_(std::move(refresh)) {}
  Status emit(std::string_view event, const OrderedJson&) override {
    if (event == refresh_requested_event) refresh_();
    return done();
  }

 private:
  std::function<void()> refresh_;
};

class CalmRefresh : public testing::StateFixture {
 protected:
  BalanceSnapshot got(Task<Result<BalanceSnapshot>> task) {
    auto result = run(std::move(task));
    EXPECT_TRUE(result) << result.error();
    return result ? *result : BalanceSnapshot{};
  }

  PresenceBuses buses;
};

// Counted at the loopback service: while the session is locked or the screen
// saver runs, neither the poll nor a forced refresh reaches it; coming back
// asks it once.
TEST_F(CalmRefresh, ALockedSessionAsksTheServiceNothingAndComingBackAsksOnce) {
  ASSERT_TRUE(buses.ready);
  StandInLogind logind(buses.system_bus.address(), true, false);
  StandInScreenSaver saver(buses.session_bus.address(), false);
  ASSERT_TRUE(logind.started() && saver.started());
  seed_profile("sk-good-key-1", true);

  std::vector<std::future<Result<BalanceSnapshot>>> page_refreshes;
  PageStandIn page([&] { page_refreshes.push_back(start(refresh_snapshot(*state))); });
  SessionPresenceWatch watch([&](PresenceChange change) {
    if (follow_presence_change(*state, change)) (void)page.emit(refresh_requested_event, nullptr);
  });
  ASSERT_TRUE(iterate_until([&] { return logind.lock_questions() > 0 && saver.questions() > 0; }));

  EXPECT_EQ(got(get_snapshot(*state)).balance, 1.0);
  ASSERT_EQ(service.requests(), 1u);

  logind.set_locked(true);
  ASSERT_TRUE(iterate_until([&] { return state->session_away.load(); }));
  // An hour of polls, every five minutes, and the refresh a resume asks for.
  for (int poll = 0; poll < 12; ++poll) {
    clock.advance(std::chrono::minutes(5));
    const auto polled = got(get_snapshot(*state));
    EXPECT_EQ(polled.status, "ok");
    EXPECT_EQ(polled.balance, 1.0) << "the figures in memory are answered";
  }
  EXPECT_EQ(got(refresh_snapshot(*state)).balance, 1.0);
  EXPECT_EQ(service.requests(), 1u) << "the service was asked while the session was locked";

  // The screen saver comes on, then the session unlocks under it: still nobody there.
  saver.set_active(true);
  let_time_pass(200ms);
  logind.set_locked(false);
  let_time_pass(300ms);
  clock.advance(std::chrono::minutes(5));
  EXPECT_EQ(got(get_snapshot(*state)).balance, 1.0);
  EXPECT_TRUE(page_refreshes.empty()) << "a refresh asked for while the screen saver runs";
  EXPECT_EQ(service.requests(), 1u);

  saver.set_active(false);
  ASSERT_TRUE(iterate_until([&] { return !page_refreshes.empty(); })) << "coming back asked for no refresh";
  const auto refreshed = page_refreshes.front().get();
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->balance, 2.0);
  EXPECT_EQ(got(get_snapshot(*state)).balance, 2.0);  // the next poll is answered by that reading
  let_time_pass(300ms);
  EXPECT_EQ(page_refreshes.size(), 1u);
  EXPECT_EQ(service.requests(), 2u);
}

}  // namespace
}  // namespace velaro
