// The tray icon on a private session bus, met the way a panel meets it: a
// watcher on its own connection that the item registers with, and calls to
// the item and its menu from there.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/profile_list.hpp"
#include "app/snapshot_commands.hpp"
#include "platform/linux/glib/glib_event_loop.hpp"
#include "platform/linux/page/page_files.hpp"
#include "platform/linux/tray/gtk_tray.hpp"
#include "platform/linux/tray/panel_balance.hpp"
#include "private_session.hpp"
#include "testing/fake_credentials.hpp"
#include "testing/fake_window.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using namespace std::chrono_literals;
using testing::iterate_until;

const char* watcher_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// A panel's watcher on a connection of its own; it goes away with the object.
class Watcher {
 public:
  Watcher(const std::string& address, bool host) : host_(host) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    info_ = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    name_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                         nullptr, nullptr, nullptr);
  }
  ~Watcher() {
    g_bus_unown_name(name_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(info_);
  }

  void register_host() {
    host_ = true;
    g_dbus_connection_emit_signal(bus_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierHostRegistered", nullptr, nullptr);
  }

  GDBusConnection* bus() const { return bus_; }
  std::vector<std::string> items;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    static_cast<Watcher*>(self)->items.emplace_back(service);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                               gpointer self) {
    return g_variant_new_boolean(static_cast<Watcher*>(self)->host_);
  }

  bool host_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint name_ = 0;
};

// A call from the panel's side, answered while this thread turns the loop
// (the item lives on this thread, so a blocking call would never return).
GVariant* call(GDBusConnection* bus, const std::string& destination, const char* path, const char* interface,
               const char* method, GVariant* parameters) {
  GVariant* reply = nullptr;
  bool answered = false;
  struct Wait {
    GVariant** reply;
    bool* answered;
  } wait{&reply, &answered};
  g_dbus_connection_call(
      bus, destination.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* waiting = static_cast<Wait*>(data);
        *waiting->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        *waiting->answered = true;
      },
      &wait);
  iterate_until([&] { return answered; }, 6s);
  return reply;
}

GVariant* item_property(GDBusConnection* bus, const std::string& item, const char* name) {
  GVariant* reply = call(bus, item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

struct MenuEntry {
  int id = 0;
  std::string label;
  std::string toggle_type;
  int toggle_state = -1;
};

std::vector<MenuEntry> menu_entries(GDBusConnection* bus, const std::string& item) {
  std::vector<MenuEntry> entries;
  const char* no_names[] = {nullptr};
  GVariant* reply =
      call(bus, item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, no_names));
  if (!reply) return entries;
  GVariant* children = nullptr;
  g_variant_get(reply, "(u(ia{sv}@av))", nullptr, nullptr, nullptr, &children);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* child = g_variant_get_child_value(children, i);
    GVariant* layout = g_variant_get_variant(child);
    MenuEntry entry;
    GVariant* properties = nullptr;
    g_variant_get(layout, "(i@a{sv}av)", &entry.id, &properties, nullptr);
    const gchar* text = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
    if (g_variant_lookup(properties, "toggle-type", "&s", &text)) entry.toggle_type = text;
    g_variant_lookup(properties, "toggle-state", "i", &entry.toggle_state);
    entries.push_back(entry);
    g_variant_unref(properties);
    g_variant_unref(layout);
    g_variant_unref(child);
  }
  g_variant_unref(children);
  g_variant_unref(reply);
  return entries;
}

// A click on a menu entry, as a panel sends it; true once the item answered.
bool click_entry(GDBusConnection* bus, const std::string& item, int id) {
  GVariant* reply = call(bus, item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

class FakeShellWindow : public ShellWindow, public ShellWindowHost {
 public:
  bool visible = true;
  Result<bool> is_visible() override { return visible; }
  Status show() override { return visible = true, done(); }
  Status hide() override { return visible = false, done(); }
  Status focus() override { return done(); }
  Status set_skip_taskbar(bool) override { return done(); }
  ShellWindow* find_shell_window(std::string_view) override { return this; }
};

class FakeAutostart : public AutostartRegistrar {
 public:
  bool registered = false;
  Result<bool> is_registered() override { return registered; }
  Status register_program() override { return registered = true, done(); }
  Status unregister_program() override { return registered = false, done(); }
};

class TrayOnTheBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(testing::use_session_bus(bus.address()));
  }

  // A 32 px icon of one half-transparent red: not the program's own, as the
  // file an older version left would not be.
  std::string icon_file() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    gdk_pixbuf_fill(pixbuf, 0xff000080);
    const auto path = (folder / "app.velaro.balance-float.png").string();
    gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return path;
  }

  std::unique_ptr<GtkTray> make_tray() { return make_tray(icon_file()); }
  std::unique_ptr<GtkTray> make_tray(const std::string& file) {
    return std::make_unique<GtkTray>(
        rules, file, GtkTray::Actions{[this] { ++shown; }, [this](bool present) { host_told.push_back(present); }});
  }

  // The tray with the panel's balance, registered with a panel that shows
  // it; the item's bus name.
  std::string show_panel_balance(std::unique_ptr<PanelClock> clock = system_panel_clock()) {
    shown_tray = make_tray();
    panel_balance = std::make_unique<PanelBalance>(state, loop, *shown_tray, std::move(clock));
    panel_watcher = std::make_unique<Watcher>(bus.address(), true);
    EXPECT_TRUE(
        iterate_until([&] { return panel_watcher->items.size() == 1 && !host_told.empty() && host_told.back(); }));
    return panel_watcher->items.empty() ? std::string() : panel_watcher->items[0];
  }

  testing::PrivateBus bus;
  testing::TempFolder folder;
  testing::FakeWindowHost windows;
  testing::RecordingEventSink events;
  FakeShellWindow shell_window;
  FakeAutostart autostart;
  AsyncRuntime runtime{1, 1};
  AppState state{WidgetPreferences{false, true, false, "en"},
                 folder / "preferences.json",
                 ApiKeySettings{},
                 folder / "api-key-profiles.json",
                 nullptr,
                 std::make_shared<testing::FakeCredentials>(),
                 runtime.blocking()};
  GlibEventLoop answers;
  TrayMenu rules{TrayContext{&state, &runtime, answers, windows, shell_window, events, autostart, [] {}}};
  int shown = 0;
  std::vector<bool> host_told;
  // Set by show_panel_balance; the panel's balance goes before its tray.
  std::unique_ptr<GtkTray> shown_tray;
  GlibEventLoop loop;
  std::unique_ptr<PanelBalance> panel_balance;
  std::unique_ptr<Watcher> panel_watcher;

  // The workers end before the loops they post to and the menu they answer
  // go, as at the program's end: what they post meanwhile still runs.
  ~TrayOnTheBusTest() override {
    answers.serve_while([this] { runtime.join(); }, [this] { return runtime.hold(); });
  }
};

TEST_F(TrayOnTheBusTest, FollowsTheWatcherAndWhetherItHasAHost) {
  auto tray = make_tray();
  ASSERT_TRUE(iterate_until([&] { return !host_told.empty(); }));
  EXPECT_EQ(host_told, std::vector<bool>{false}) << "no watcher is no tray";

  auto watcher = std::make_unique<Watcher>(bus.address(), false);
  ASSERT_TRUE(iterate_until([&] { return watcher->items.size() == 1; })) << "the item registers with a late watcher";
  EXPECT_EQ(watcher->items[0].rfind("org.kde.StatusNotifierItem-", 0), 0u) << watcher->items[0];
  iterate_until([] { return false; }, 300ms);
  EXPECT_EQ(host_told, std::vector<bool>{false}) << "a watcher without a host is no tray";

  watcher->register_host();
  ASSERT_TRUE(iterate_until([&] { return host_told.back(); })) << "a host that registers later";

  watcher.reset();
  ASSERT_TRUE(iterate_until([&] { return !host_told.back(); })) << "the watcher went away";

  // A panel that starts again is a new owner: the item registers anew.
  Watcher again(bus.address(), true);
  ASSERT_TRUE(iterate_until([&] { return again.items.size() == 1 && host_told.back(); }));
  EXPECT_EQ(host_told, (std::vector<bool>{false, true, false, true}));
}

TEST_F(TrayOnTheBusTest, ClicksAndTheMenuFollowTheRules) {
  auto tray = make_tray();
  Watcher panel(bus.address(), true);
  ASSERT_TRUE(iterate_until([&] { return panel.items.size() == 1 && !host_told.empty() && host_told.back(); }));
  const std::string item = panel.items[0];

  GVariant* is_menu = item_property(panel.bus(), item, "ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu)) << "hosts open the menu on a left click of a menu-only item";
  g_variant_unref(is_menu);

  // Left click: shows and focuses. Middle click: the "Show / Hide" item.
  ASSERT_TRUE(call(panel.bus(), item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                   g_variant_new("(ii)", 5, 5)));
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(shell_window.visible);
  ASSERT_TRUE(call(panel.bus(), item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "SecondaryActivate",
                   g_variant_new("(ii)", 5, 5)));
  EXPECT_FALSE(shell_window.visible);
  EXPECT_EQ(shown, 1);

  // English until the first switch; only item 7 is a check item.
  auto entries = menu_entries(panel.bus(), item);
  ASSERT_EQ(entries.size(), tray_item_count);
  for (std::size_t i = 0; i < tray_item_count; ++i) {
    EXPECT_EQ(entries[i].label, tray_first_texts[i]);
    EXPECT_EQ(entries[i].toggle_type, i == autostart_item ? "checkmark" : "") << i;
  }
  EXPECT_EQ(entries[autostart_item].toggle_state, 0);

  // A click on "start at login" registers the program; the mark follows.
  ASSERT_TRUE(click_entry(panel.bus(), item, entries[autostart_item].id));
  ASSERT_TRUE(iterate_until([&] { return menu_entries(panel.bus(), item)[autostart_item].toggle_state == 1; }));
  EXPECT_TRUE(autostart.registered);

  // The language item swaps every text.
  ASSERT_TRUE(click_entry(panel.bus(), item, entries[5].id));
  ASSERT_TRUE(iterate_until([&] { return menu_entries(panel.bus(), item)[0].label == tray_chinese_texts[0]; }));
  entries = menu_entries(panel.bus(), item);
  for (std::size_t i = 0; i < tray_item_count; ++i) EXPECT_EQ(entries[i].label, tray_chinese_texts[i]);
}

// The icon the program carries, 32 px, its pixels as a host reads them: A, R, G, B.
std::vector<guint8> carried_icon_argb() {
  const embedded::EmbeddedFile* icon = embedded::find_embedded_file(embedded::face_page_files(), "icon-32.png");
  if (!icon) return {};
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  std::vector<guint8> argb;
  if (gdk_pixbuf_loader_write(loader, icon->data, icon->size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    const int channels = gdk_pixbuf_get_n_channels(image);
    const guint8* pixels = gdk_pixbuf_read_pixels(image);
    for (int y = 0; y < gdk_pixbuf_get_height(image); ++y) {
      for (int x = 0; x < gdk_pixbuf_get_width(image); ++x) {
        const guint8* pixel = pixels + y * gdk_pixbuf_get_rowstride(image) + x * channels;
        argb.insert(argb.end(), {channels == 4 ? pixel[3] : guint8{0xff}, pixel[0], pixel[1], pixel[2]});
      }
    }
  }
  g_object_unref(loader);
  return argb;
}

// The icon file is written on a worker while the tray starts, and holds the
// last version's icon until then: the images the item shows never come from it.
TEST_F(TrayOnTheBusTest, TheIconImagesAreTheProgramsOwnWhateverItsFileHolds) {
  const std::vector<guint8> carried = carried_icon_argb();
  ASSERT_EQ(carried.size(), 32u * 32u * 4u);
  const auto half_written = folder / "half-written" / "app.velaro.balance-float.png";
  std::filesystem::create_directories(half_written.parent_path());
  const embedded::EmbeddedFile* icon = embedded::find_embedded_file(embedded::face_page_files(), "icon-32.png");
  testing::write_text(half_written, std::string(reinterpret_cast<const char*>(icon->data), icon->size / 2));
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"not written yet", (folder / "first-start" / "app.velaro.balance-float.png").string()},
      {"half written", half_written.string()},
      {"an older version's", icon_file()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto tray = make_tray(c.file);
    Watcher panel(bus.address(), true);
    ASSERT_TRUE(iterate_until([&] { return panel.items.size() == 1; }));
    GVariant* pixmaps = item_property(panel.bus(), panel.items[0], "IconPixmap");
    ASSERT_TRUE(pixmaps);
    std::vector<int> sizes;
    for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
      gint32 width = 0, height = 0;
      GVariant* bytes = nullptr;
      g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, &bytes);
      gsize count = 0;
      const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &count, 1));
      sizes.push_back(width);
      EXPECT_EQ(width, height);
      EXPECT_EQ(count, static_cast<gsize>(width * height * 4));
      if (width == 32) {
        EXPECT_TRUE(std::equal(carried.begin(), carried.end(), argb, argb + count)) << "not the program's icon";
      }
      g_variant_unref(bytes);
    }
    g_variant_unref(pixmaps);
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48}));
  }
}

std::string string_property(GDBusConnection* bus, const std::string& item, const char* name) {
  GVariant* value = item_property(bus, item, name);
  if (!value) return "<no answer>";
  std::string text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

struct ToolTip {
  std::string icon_name;
  std::size_t pixmaps = 0;
  std::string title;
  std::string body;
};

ToolTip tooltip(GDBusConnection* bus, const std::string& item) {
  ToolTip tip;
  GVariant* value = item_property(bus, item, "ToolTip");
  if (!value) return tip;
  EXPECT_STREQ(g_variant_get_type_string(value), "(sa(iiay)ss)");
  const gchar* icon = nullptr;
  GVariant* pixmaps = nullptr;
  const gchar* title = nullptr;
  const gchar* body = nullptr;
  g_variant_get(value, "(&s@a(iiay)&s&s)", &icon, &pixmaps, &title, &body);
  tip = {icon, g_variant_n_children(pixmaps), title, body};
  g_variant_unref(pixmaps);
  g_variant_unref(value);
  return tip;
}

// The item's signals as the panel receives them, from its making to its end.
struct ItemSignals {
  std::vector<std::pair<std::string, std::string>> labels;  // XAyatanaNewLabel
  int tooltips = 0;                                         // NewToolTip

  ItemSignals(GDBusConnection* bus, const std::string& item)
      : bus_(bus),
        subscription_(g_dbus_connection_signal_subscribe(bus, item.c_str(), "org.kde.StatusNotifierItem", nullptr,
                                                         "/StatusNotifierItem", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         &ItemSignals::on_signal, this, nullptr)) {}
  ~ItemSignals() { g_dbus_connection_signal_unsubscribe(bus_, subscription_); }
  ItemSignals(const ItemSignals&) = delete;
  ItemSignals& operator=(const ItemSignals&) = delete;

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                        GVariant* parameters, gpointer self) {
    auto* seen = static_cast<ItemSignals*>(self);
    if (std::string_view(name) == "NewToolTip") ++seen->tooltips;
    if (std::string_view(name) == "XAyatanaNewLabel") {
      const gchar* label = nullptr;
      const gchar* guide = nullptr;
      g_variant_get(parameters, "(&s&s)", &label, &guide);
      seen->labels.emplace_back(label, guide);
    }
  }

 private:
  GDBusConnection* bus_;
  guint subscription_;
};

BalanceSnapshot reading(std::optional<double> balance, std::string status) {
  BalanceSnapshot snapshot;
  snapshot.status = std::move(status);
  snapshot.balance = balance;
  snapshot.today_cost = 1.28;
  snapshot.last7_days_cost = 8.74;
  snapshot.updated_at = now_rfc3339();
  return snapshot;
}

// A reading made on another thread, as the fetching tasks make them.
void read_on_a_worker(AppState& state, const std::string& profile_id, const BalanceSnapshot& snapshot) {
  std::thread worker([&] { state.readings.notify(profile_id, snapshot); });
  worker.join();
}

TEST_F(TrayOnTheBusTest, TheLabelAndTooltipFollowTheReadingsAndTheLanguage) {
  ASSERT_TRUE(state.key_settings.replace(ApiKeySettings{"p1", {}}));
  const std::string item = show_panel_balance();
  ASSERT_FALSE(item.empty());
  ItemSignals seen(panel_watcher->bus(), item);

  // Before any reading: no label, and the tooltip names the program.
  const std::string title = string_property(panel_watcher->bus(), item, "Title");
  EXPECT_FALSE(title.empty());
  EXPECT_EQ(string_property(panel_watcher->bus(), item, "XAyatanaLabel"), "");
  EXPECT_EQ(tooltip(panel_watcher->bus(), item).title, title);

  read_on_a_worker(state, "p1", reading(24.86, "ok"));
  ASSERT_TRUE(iterate_until([&] { return string_property(panel_watcher->bus(), item, "XAyatanaLabel") == "$24.9"; }))
      << string_property(panel_watcher->bus(), item, "XAyatanaLabel");
  EXPECT_EQ(string_property(panel_watcher->bus(), item, "XAyatanaLabelGuide"), "$24.9");
  ToolTip tip = tooltip(panel_watcher->bus(), item);
  EXPECT_EQ(tip.icon_name, "app.velaro.balance-float");
  EXPECT_EQ(tip.title, "Balance $24.86");
  EXPECT_EQ(tip.body.rfind("Today $1.28\n≈ 19 days at the 7-day pace\nRead at ", 0), 0u) << tip.body;
  EXPECT_EQ(string_property(panel_watcher->bus(), item, "Title"), title) << "the title stays the program's name";

  // A reading of a key that is no longer the active one changes nothing; a
  // failed reading shows its status, never the last figure.
  read_on_a_worker(state, "p2", reading(99, "ok"));
  read_on_a_worker(state, "p1", reading(std::nullopt, "invalid_key"));
  ASSERT_TRUE(
      iterate_until([&] { return string_property(panel_watcher->bus(), item, "XAyatanaLabel") == "Invalid API Key"; }));
  EXPECT_EQ(tooltip(panel_watcher->bus(), item).title, "Invalid API Key");

  // The language item of the menu redraws the label at once.
  const auto entries = menu_entries(panel_watcher->bus(), item);
  ASSERT_EQ(entries.size(), tray_item_count);
  ASSERT_TRUE(click_entry(panel_watcher->bus(), item, entries[5].id));
  ASSERT_TRUE(
      iterate_until([&] { return string_property(panel_watcher->bus(), item, "XAyatanaLabel") == "API Key 无效"; }));
  tip = tooltip(panel_watcher->bus(), item);
  EXPECT_EQ(tip.title, "API Key 无效");
  EXPECT_EQ(tip.body.rfind("请检查 Key 是否完整", 0), 0u) << tip.body;

  // The panel heard each change once, in order, and never the other key's figure.
  ASSERT_TRUE(iterate_until([&] { return seen.labels.size() >= 3 && seen.tooltips >= 3; }));
  // The item answers a call after the signals it sent before, and the answer comes
  // back behind them: a repeated signal would be in by then.
  EXPECT_EQ(string_property(panel_watcher->bus(), item, "XAyatanaLabel"), "API Key 无效");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"$24.9", "$24.9"}, {"Invalid API Key", "Invalid API Key"}, {"API Key 无效", "API Key 无效"}};
  EXPECT_EQ(seen.labels, expected);
  EXPECT_EQ(seen.tooltips, 3);
}

// A change of the profile list committed on another thread, as the key
// operations commit theirs.
void commit_on_a_worker(AppState& state, const ApiKeySettings& settings) {
  std::thread worker([&] { EXPECT_TRUE(commit_key_settings(state, settings)); });
  worker.join();
}

// Once no profile is active (or none was at the start), the panel says what
// the card says without a key, never the last figure nor its time.
TEST_F(TrayOnTheBusTest, WithoutAnActiveProfileThePanelSaysNotConnected) {
  const std::string p1 = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  const ApiKeySettings connected{p1, {{p1, "Work", "2026-07-14T08:00:00+00:00", std::nullopt}}};
  ApiKeySettings none = connected;
  none.active_profile_id.reset();
  const std::string item = show_panel_balance();
  ASSERT_FALSE(item.empty());
  const auto label = [&] { return string_property(panel_watcher->bus(), item, "XAyatanaLabel"); };

  EXPECT_EQ(label(), "Not connected") << "a start without a key";
  ToolTip tip = tooltip(panel_watcher->bus(), item);
  EXPECT_EQ(tip.title, "Not connected");
  EXPECT_EQ(tip.body, "Enter a Velaro API Key.");

  commit_on_a_worker(state, connected);
  iterate_until([] { return false; }, 200ms);
  EXPECT_EQ(label(), "Not connected") << "a profile made active shows nothing of its own before its reading";
  cache_snapshot(state, p1, reading(24.86, "ok"));
  ASSERT_TRUE(iterate_until([&] { return label() == "$24.9"; })) << label();

  // A removal of the active profile that was undone: its reading comes back.
  commit_on_a_worker(state, none);
  ASSERT_TRUE(iterate_until([&] { return label() == "Not connected"; })) << label();
  commit_on_a_worker(state, connected);
  ASSERT_TRUE(iterate_until([&] { return label() == "$24.9"; })) << label();

  // The tray's "Deactivate current Key": the card's words at once, and a
  // reading of the old key that lands after it changes nothing.
  const auto entries = menu_entries(panel_watcher->bus(), item);
  ASSERT_EQ(entries.size(), tray_item_count);
  ASSERT_EQ(entries[3].label, "Deactivate current Key");
  ASSERT_TRUE(click_entry(panel_watcher->bus(), item, entries[3].id));
  ASSERT_TRUE(iterate_until([&] { return label() == "Not connected"; })) << label();
  tip = tooltip(panel_watcher->bus(), item);
  EXPECT_EQ(tip.title, "Not connected");
  EXPECT_EQ(tip.body, "Enter a Velaro API Key.");
  read_on_a_worker(state, p1, reading(30, "ok"));
  iterate_until([] { return false; }, 200ms);
  EXPECT_EQ(label(), "Not connected") << "a late reading of the key that was active";

  // It follows the language like any other text.
  ASSERT_TRUE(click_entry(panel_watcher->bus(), item, entries[5].id));
  ASSERT_TRUE(iterate_until([&] { return label() == "尚未连接"; })) << label();
  EXPECT_EQ(tooltip(panel_watcher->bus(), item).body, "请输入 Velaro API Key。");
}

// The menu's own answer to a click (its texts in the new language) comes
// after the page has taken the change, which may take a while: the panel
// shows it at once, and the answer still on its way when the test ends lands
// before the loop it goes to is gone.
TEST_F(TrayOnTheBusTest, AnAnswerStillOnItsWayWhenTheTestEnds) {
  events.delay = 300ms;
  const std::string item = show_panel_balance();
  ASSERT_FALSE(item.empty());
  const auto entries = menu_entries(panel_watcher->bus(), item);
  ASSERT_EQ(entries.size(), tray_item_count);
  ASSERT_TRUE(click_entry(panel_watcher->bus(), item, entries[5].id));
  EXPECT_TRUE(
      iterate_until([&] { return string_property(panel_watcher->bus(), item, "XAyatanaLabel") == "尚未连接"; }));
}

// "16:05" for an RFC 3339 time in the machine's own zone, as a person reads the clock.
std::string local_clock(const std::string& rfc3339) {
  GDateTime* time = g_date_time_new_from_iso8601(rfc3339.c_str(), nullptr);
  if (!time) return "<unreadable " + rfc3339 + ">";
  GDateTime* local = g_date_time_to_local(time);
  gchar* text = g_date_time_format(local, "%H:%M");
  std::string clock = text;
  g_free(text);
  g_date_time_unref(local);
  g_date_time_unref(time);
  return clock;
}

// A failed refresh after a good reading: the panel keeps the figures the orb
// keeps, marked stale with the good reading's time, until a reading of
// another key starts afresh.
TEST_F(TrayOnTheBusTest, APassingFailureKeepsTheLastFiguresMarkedStale) {
  const std::string p1 = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  const std::string p2 = "0f8fad5b-d9cb-469f-a165-70867728950e";
  ApiKeySettings on_p1{p1,
                       {{p1, "Work", "2026-07-14T08:00:00+00:00", std::nullopt},
                        {p2, "Home", "2026-07-14T08:00:00+00:00", std::nullopt}}};
  ApiKeySettings on_p2 = on_p1;
  on_p2.active_profile_id = p2;
  ASSERT_TRUE(state.key_settings.replace(on_p1));
  const std::string item = show_panel_balance();
  ASSERT_FALSE(item.empty());
  ItemSignals seen(panel_watcher->bus(), item);
  const auto label = [&] { return string_property(panel_watcher->bus(), item, "XAyatanaLabel"); };

  BalanceSnapshot good = reading(24.86, "ok");
  good.updated_at = rfc3339_utc(std::chrono::system_clock::now() - 10min);
  read_on_a_worker(state, p1, good);
  ASSERT_TRUE(iterate_until([&] { return label() == "$24.9"; })) << label();
  ASSERT_TRUE(iterate_until([&] { return seen.tooltips == 1; }));

  read_on_a_worker(
      state, p1, BalanceSnapshot::failure("unavailable", "Network unavailable. It will retry automatically.", Date{}));
  ASSERT_TRUE(iterate_until([&] { return seen.tooltips == 2; })) << "the failed reading reached the panel";
  EXPECT_EQ(label(), "$24.9") << "the orb's figure, dimmed, not the failure's word";
  ToolTip tip = tooltip(panel_watcher->bus(), item);
  EXPECT_EQ(tip.title, "Balance $24.86");
  EXPECT_EQ(tip.body, "Today $1.28\nData stale\nRead at " + local_clock(good.updated_at))
      << "the time stays the good reading's";

  // Another key's failure never borrows this key's figures.
  commit_on_a_worker(state, on_p2);
  read_on_a_worker(
      state, p2, BalanceSnapshot::failure("unavailable", "Network unavailable. It will retry automatically.", Date{}));
  ASSERT_TRUE(iterate_until([&] { return label() == "Temporarily unavailable"; })) << label();
  EXPECT_EQ(tooltip(panel_watcher->bus(), item).title, "Temporarily unavailable");
}

// Stale figures leave the panel when they expire, as they leave the orb,
// though no new reading comes.
// The panel's clock as the test moves it; a wake-up that falls due runs as
// the time passes it.
class ManualPanelClock final : public PanelClock {
 public:
  explicit ManualPanelClock(WallTime start) : now_(start) {}
  WallTime now() const override { return now_; }
  void wake_after(WallTime at, std::function<void()> due) override {
    wake_at_ = at;
    due_ = std::move(due);
  }
  void cancel_wake() override { due_ = nullptr; }

  bool waiting() const { return due_ != nullptr; }
  void advance(std::chrono::seconds by) {
    now_ += by;
    if (!due_ || now_ <= wake_at_) return;
    auto due = std::move(due_);
    due_ = nullptr;
    due();
  }

 private:
  WallTime now_;
  WallTime wake_at_;
  std::function<void()> due_;
};

TEST_F(TrayOnTheBusTest, StaleFiguresLeaveThePanelWhenTheyExpire) {
  const std::string p1 = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  ASSERT_TRUE(
      state.key_settings.replace(ApiKeySettings{p1, {{p1, "Work", "2026-07-14T08:00:00+00:00", std::nullopt}}}));
  auto owned_clock = std::make_unique<ManualPanelClock>(std::chrono::system_clock::now());
  ManualPanelClock& clock = *owned_clock;
  const std::string item = show_panel_balance(std::move(owned_clock));
  ASSERT_FALSE(item.empty());
  const auto label = [&] { return string_property(panel_watcher->bus(), item, "XAyatanaLabel"); };

  BalanceSnapshot good = reading(24.86, "ok");
  good.updated_at = rfc3339_utc(clock.now() - 30min + 2s);
  read_on_a_worker(state, p1, good);
  read_on_a_worker(
      state, p1, BalanceSnapshot::failure("unavailable", "Network unavailable. It will retry automatically.", Date{}));
  // Only stale figures wait to expire: the failure has been taken once the panel waits.
  ASSERT_TRUE(iterate_until([&] { return clock.waiting(); }, 20s)) << "the panel waits for no expiry";
  EXPECT_EQ(label(), "$24.9") << "the failure's stale figures are not on show";

  clock.advance(1s);
  EXPECT_EQ(label(), "$24.9") << "the figures left before they expired";
  clock.advance(2s);
  EXPECT_TRUE(iterate_until([&] { return label() == "Data expired"; }, 20s))
      << "the expired figures stayed: " << label();
  EXPECT_FALSE(clock.waiting()) << "expired figures wait for nothing more";
}

}  // namespace
}  // namespace velaro
