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

#include "platform/linux/page/gtk_page_view.hpp"
#include "platform/linux/session/logind_resume.hpp"
#include "platform/linux/session/network_wait.hpp"
#include "platform/linux/session/return_refresh.hpp"
#include "platform/linux/session/system_proxy.hpp"
#include "private_session.hpp"

namespace velaro {
namespace {

using namespace std::chrono_literals;
using testing::connect_to_bus;
using testing::iterate_until;
using testing::round_trip;
using testing::run_past;
using testing::run_what_is_due;

// How long a test waits for what must come, on a machine as busy as it gets.
constexpr std::chrono::milliseconds patience = 20s;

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

// GIO's network monitor as the tests choose it: what NetworkManager would
// report while Wi-Fi comes back after a resume. It takes the place of the
// machine's own monitor through GIO's extension point, so the program asks
// it the way it asks the real one.
struct StandInNetworkMonitor {
  GObject parent;
  gboolean available;
};
struct StandInNetworkMonitorClass {
  GObjectClass parent_class;
};
enum StandInNetworkProperty : guint { available_property = 1, metered_property, connectivity_property };

void stand_in_network_monitor_interface_init(GNetworkMonitorInterface*) {}
void stand_in_network_monitor_initable_init(GInitableIface* initable) {
  initable->init = [](GInitable*, GCancellable*, GError**) -> gboolean { return TRUE; };
}

G_DEFINE_TYPE_WITH_CODE(StandInNetworkMonitor, stand_in_network_monitor, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_INITABLE, stand_in_network_monitor_initable_init)
                            G_IMPLEMENT_INTERFACE(G_TYPE_NETWORK_MONITOR, stand_in_network_monitor_interface_init))

void stand_in_network_monitor_init(StandInNetworkMonitor* monitor) { monitor->available = TRUE; }

void stand_in_network_monitor_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  const auto* monitor = reinterpret_cast<StandInNetworkMonitor*>(object);
  switch (id) {
    case available_property: g_value_set_boolean(value, monitor->available); break;
    case metered_property: g_value_set_boolean(value, FALSE); break;
    case connectivity_property:
      g_value_set_enum(value, monitor->available ? G_NETWORK_CONNECTIVITY_FULL : G_NETWORK_CONNECTIVITY_LOCAL);
      break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void stand_in_network_monitor_class_init(StandInNetworkMonitorClass* type) {
  GObjectClass* object_class = G_OBJECT_CLASS(type);
  object_class->get_property = stand_in_network_monitor_get_property;
  g_object_class_override_property(object_class, available_property, "network-available");
  g_object_class_override_property(object_class, metered_property, "network-metered");
  g_object_class_override_property(object_class, connectivity_property, "connectivity");
}

// The monitor every caller of g_network_monitor_get_default() gets in this
// process (ctest runs each test in a process of its own).
StandInNetworkMonitor* stand_in_network_monitor() {
  static StandInNetworkMonitor* monitor = [] {
    g_io_extension_point_register(G_NETWORK_MONITOR_EXTENSION_POINT_NAME);
    g_io_extension_point_implement(G_NETWORK_MONITOR_EXTENSION_POINT_NAME, stand_in_network_monitor_get_type(),
                                   "velaro-stand-in", 1000);
    ::setenv("GIO_USE_NETWORK_MONITOR", "velaro-stand-in", 1);
    return reinterpret_cast<StandInNetworkMonitor*>(g_network_monitor_get_default());
  }();
  return monitor;
}

void set_network_available(bool available) {
  StandInNetworkMonitor* monitor = stand_in_network_monitor();
  monitor->available = available;
  g_object_notify(G_OBJECT(monitor), "network-available");
  g_signal_emit_by_name(monitor, "network-changed", static_cast<gboolean>(available));
}

// logind on a private bus that stands in for the system bus, and a second
// client of that bus that sends the same signal without owning logind's name.
// It also holds the watcher's side: GDBus keeps one system-bus connection per
// process, and LogindResume gets it as any caller does, so what leaves on it
// and what arrives there can be followed from the test.
class StandInLogind {
 public:
  StandInLogind() {
    if (!bus_.started()) return;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
    logind_ = connect_to_bus(bus_.address());
    impostor_ = connect_to_bus(bus_.address());
    watcher_side_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!logind_ || !impostor_ || !watcher_side_) return;
    // The test's bus ends before the process does.
    g_dbus_connection_set_exit_on_close(watcher_side_, FALSE);
    if (!round_trip(logind_)) return;
    GVariant* reply =
        g_dbus_connection_call_sync(logind_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 0u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return;
    g_variant_unref(reply);
    filter_ = g_dbus_connection_add_filter(watcher_side_, on_watcher_message, this, nullptr);
    marker_subscription_ =
        g_dbus_connection_signal_subscribe(watcher_side_, nullptr, marker_interface, "Marker", marker_path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_marker, this, nullptr);
    // The bus has the marker's match once it has answered a later call.
    started_ = round_trip(watcher_side_);
  }
  ~StandInLogind() {
    if (marker_subscription_) g_dbus_connection_signal_unsubscribe(watcher_side_, marker_subscription_);
    if (filter_) g_dbus_connection_remove_filter(watcher_side_, filter_);
    if (watcher_side_) g_object_unref(watcher_side_);
    if (impostor_) g_object_unref(impostor_);
    if (logind_) g_object_unref(logind_);
  }
  StandInLogind(const StandInLogind&) = delete;
  StandInLogind& operator=(const StandInLogind&) = delete;

  bool started() const { return started_; }
  void prepare_for_sleep(bool going_to_sleep) { emit(logind_, going_to_sleep); }
  void impostor_prepare_for_sleep(bool going_to_sleep) { emit(impostor_, going_to_sleep); }

  // Call before making a watcher; wait_until_it_listens() waits for that one.
  void expect_a_watcher() { subscriptions_before_ = subscriptions_asked_.load(); }

  // The watcher subscribes once its bus connection is up: runs the event loop
  // until its match for logind's signal has left, then makes a round trip on
  // the same connection. The bus handles one connection's messages in order,
  // so once the answer is back the match is in place, and so is logind's
  // owner, which GDBus asks the bus for when a subscription names a sender.
  bool wait_until_it_listens() {
    return iterate_until([&] { return subscriptions_asked_.load() > subscriptions_before_; }, patience) &&
           round_trip(watcher_side_);
  }

  // Every signal sent so far has reached the watcher's callbacks: a marker
  // sent after them arrives after them on the watcher's connection, and its
  // callback, on the same event loop, runs after theirs.
  bool wait_until_all_sent_arrived() {
    const int marker = ++markers_sent_;
    g_dbus_connection_emit_signal(logind_, nullptr, marker_path, marker_interface, "Marker", nullptr, nullptr);
    g_dbus_connection_flush_sync(logind_, nullptr, nullptr);
    return iterate_until([&] { return markers_heard_ >= marker; }, patience);
  }

 private:
  static constexpr const char* marker_path = "/app/velaro/Test";
  static constexpr const char* marker_interface = "app.velaro.Test";

  static void emit(GDBusConnection* sender, bool going_to_sleep) {
    g_dbus_connection_emit_signal(sender, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", g_variant_new("(b)", going_to_sleep), nullptr);
    EXPECT_TRUE(round_trip(sender));
  }

  // On GDBus's own thread, for each message the watcher's connection sends.
  static GDBusMessage* on_watcher_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
    if (incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_member(message), "AddMatch") != 0) {
      return message;
    }
    GVariant* body = g_dbus_message_get_body(message);
    const gchar* rule = nullptr;
    if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) g_variant_get(body, "(&s)", &rule);
    if (rule && g_strstr_len(rule, -1, "member='PrepareForSleep'"))
      ++static_cast<StandInLogind*>(self)->subscriptions_asked_;
    return message;
  }

  static void on_marker(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        gpointer self) {
    ++static_cast<StandInLogind*>(self)->markers_heard_;
  }

  testing::PrivateBus bus_;
  GDBusConnection* logind_ = nullptr;
  GDBusConnection* impostor_ = nullptr;
  GDBusConnection* watcher_side_ = nullptr;
  guint filter_ = 0;
  guint marker_subscription_ = 0;
  std::atomic<int> subscriptions_asked_{0};
  int subscriptions_before_ = 0;
  int markers_sent_ = 0;
  int markers_heard_ = 0;
  bool started_ = false;
};

TEST(LogindResume, ResumeFromLogindIsReportedOnceAndNobodyElseCanFakeIt) {
  set_network_available(true);
  StandInLogind logind;
  ASSERT_TRUE(logind.started());
  int resumes = 0;
  logind.expect_a_watcher();
  LogindResume resume([&] { ++resumes; });
  ASSERT_TRUE(logind.wait_until_it_listens()) << "the watcher never subscribed";

  logind.impostor_prepare_for_sleep(false);
  logind.prepare_for_sleep(true);
  ASSERT_TRUE(logind.wait_until_all_sent_arrived());
  EXPECT_EQ(resumes, 0) << "going to sleep, or a sender that is not logind, is no resume";

  logind.prepare_for_sleep(false);
  EXPECT_TRUE(iterate_until([&] { return resumes > 0; }, patience));
  ASSERT_TRUE(logind.wait_until_all_sent_arrived());
  EXPECT_EQ(resumes, 1);
}

// Wi-Fi comes back seconds after the machine wakes: a refresh at once would
// fail and leave the figures of before the sleep. The usual laptop also locks
// on suspend, and the unlock comes seconds after the wake-up, or before the
// resume is told: one refresh, once the network is back, whichever order.
TEST(ReturnRefresh, OneRefreshAfterTheWakeUpAndTheUnlockOnceTheNetworkIsBack) {
  struct Case {
    const char* what;
    bool locked_at_resume;  // the wake-up finds the session locked
    bool unlock_first;      // the unlock is told before the resume
  };
  const Case cases[] = {
      {"no lock: the wake-up alone", false, false},
      {"locked on suspend: the wake-up, then the unlock", true, false},
      {"the unlock told before the wake-up", false, true},
  };
  StandInLogind logind;
  ASSERT_TRUE(logind.started());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_network_available(false);
    int refreshes = 0;
    bool away = c.locked_at_resume;
    ReturnRefresh refresh([&] { ++refreshes; });
    int resumes = 0;
    logind.expect_a_watcher();
    LogindResume resume([&] {
      ++resumes;
      refresh.resumed(away);
    });
    ASSERT_TRUE(logind.wait_until_it_listens()) << "the watcher never subscribed";

    if (c.unlock_first) refresh.came_back();
    logind.prepare_for_sleep(false);
    ASSERT_TRUE(iterate_until([&] { return resumes > 0; }, patience)) << "the resume was not told";
    if (c.locked_at_resume) {
      away = false;
      refresh.came_back();
    }
    set_network_available(false);  // a change that is still no connection
    run_what_is_due();
    EXPECT_EQ(refreshes, 0) << "refreshed while the network was still down";

    set_network_available(true);
    EXPECT_TRUE(iterate_until([&] { return refreshes > 0; }, patience)) << "no refresh once the network was back";
    set_network_available(true);
    run_what_is_due();
    EXPECT_EQ(refreshes, 1) << "more than one refresh for one return";
  }
}

// A wake-up into a locked session refreshes nothing: nobody sees the figures.
TEST(ReturnRefresh, AWakeUpIntoALockedSessionLeavesTheRefreshToTheUnlock) {
  set_network_available(true);
  int refreshes = 0;
  ReturnRefresh refresh([&] { ++refreshes; });
  refresh.resumed(true);
  run_what_is_due();
  EXPECT_EQ(refreshes, 0);
  refresh.came_back();
  EXPECT_EQ(refreshes, 1) << "with the network up, the unlock refreshes at once";
}

// The wait itself, with a short longest wait so that giving up shows.
TEST(NetworkWait, RunsOnceAtTheFirstConnectionOrWhenTheWaitIsOver) {
  struct Case {
    const char* what;
    bool up_at_start;
    bool comes_up;  // the network comes up while the wait runs
    std::chrono::milliseconds longest_wait;
  };
  const Case cases[] = {
      {"up already: at once", true, false, std::chrono::seconds(20)},
      {"down, then up: at the connection", false, true, std::chrono::seconds(20)},
      {"down for good: when the wait is over", false, false, std::chrono::milliseconds(300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_network_available(c.up_at_start);
    int runs = 0;
    NetworkWait wait(c.longest_wait);
    wait.run_when_connected([&] { ++runs; });
    EXPECT_EQ(runs, c.up_at_start ? 1 : 0);
    if (c.comes_up) {
      run_what_is_due();
      EXPECT_EQ(runs, 0);
      set_network_available(true);
    }
    EXPECT_TRUE(iterate_until([&] { return runs > 0; }, c.longest_wait + patience));
    // Neither the network nor the end of the wait runs it again.
    set_network_available(true);
    EXPECT_TRUE(run_past(c.longest_wait < 1s ? c.longest_wait : 0ms));
    EXPECT_EQ(runs, 1);
  }
}

TEST(NetworkWait, ALaterRequestTakesThePlaceOfAWaitingOneAndNothingRunsAfterTheEnd) {
  set_network_available(false);
  int first = 0, second = 0, after_end = 0;
  NetworkWait wait(std::chrono::seconds(20));
  wait.run_when_connected([&] { ++first; });
  wait.run_when_connected([&] { ++second; });
  set_network_available(true);
  EXPECT_TRUE(iterate_until([&] { return second > 0; }, patience));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);

  set_network_available(false);
  {
    NetworkWait ended(std::chrono::milliseconds(100));
    ended.run_when_connected([&] { ++after_end; });
  }
  set_network_available(true);
  ASSERT_TRUE(run_past(100ms)) << "the event loop did not get past the ended wait's longest wait";
  EXPECT_EQ(after_end, 0);
}

TEST(LogindResume, WithoutASystemBusThereIsNoNotificationAndNoError) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velaro-test-bus", 1);
  int resumes = 0;
  {
    LogindResume resume([&] { ++resumes; });
    // GDBus makes one system-bus connection per process: a second caller's
    // attempt ends with the watcher's.
    bool failed = false;
    g_bus_get(
        G_BUS_TYPE_SYSTEM, nullptr,
        [](GObject*, GAsyncResult* result, gpointer flag) {
          GDBusConnection* bus = g_bus_get_finish(result, nullptr);
          *static_cast<bool*>(flag) = bus == nullptr;
          if (bus) g_object_unref(bus);
        },
        &failed);
    ASSERT_TRUE(iterate_until([&] { return failed; }, patience)) << "the connection attempt did not end";
  }
  // Destroyed with the connection attempt possibly still pending: nothing may run afterwards.
  run_what_is_due();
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
  // The resolver hears of it on its own thread, a moment later.
  const auto heard_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!stuck_lookup_was_cancelled && std::chrono::steady_clock::now() < heard_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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
