/*
 * Puts the tray icon on the session bus and keeps it known to the running watcher. The steps chain
 * through callbacks: the bus arrives, the object is exported, its name is requested, and once the
 * name is held the watcher is followed; a watcher that appears is sent a registration and asked
 * about a host. What is learnt about hosts ends in tell_host, which passes on changes only.
 * Tooltip and label are stored first, then announced, and read back through property(). The
 * callbacks carry a plain pointer to the item, so the destructor has to cut them off.
 */
#include "platform/linux/tray/status_notifier_item.hpp"

#include <unistd.h>

#include <string_view>
#include <utility>

#include "support/diagnostics.hpp"

namespace velaro {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* watcher_interface = "org.kde.StatusNotifierWatcher";

// GDBus refuses reads and calls not declared here before they reach the vtable. A new property
// needs a line here and a branch in property() returning the same type.
const char* item_introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

// The array type is fixed at the start, so an empty list still gives a valid empty a(iiay). The
// result is floating, for the caller to hand on.
GVariant* pixmaps_variant(const std::vector<StatusNotifierPixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const StatusNotifierPixmap& pixmap : pixmaps) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), sizeof(std::uint8_t));
    // The @ takes the finished array as it is and takes over its floating reference, so `bytes`
    // needs no release.
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

// A finished call's error; false when the call was cancelled, which means
// the item is gone and must not be touched.
bool still_wanted(const glib::Error& error) { return !error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

StatusNotifierItem::StatusNotifierItem(StatusNotifierLook look, StatusNotifierActions actions)
    : look_(std::move(look)), actions_(std::move(actions)) {
  // Hosts find items by this kind of name; the number keeps two copies apart.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  interface_info_.reset(g_dbus_node_info_new_for_xml(item_introspection, nullptr));
  cancellable_.reset(g_cancellable_new());
  // The answer comes through the event loop, after the constructor has returned; a tooltip or
  // label set before then is only stored.
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_bus, this);
}

StatusNotifierItem::~StatusNotifierItem() {
  // GIO still runs the callback of a cancelled call, later, with a cancelled error; that error is
  // what keeps the callbacks off the destroyed item.
  g_cancellable_cancel(cancellable_.get());
  forget_watcher();
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (name_id_) g_bus_unown_name(name_id_);
  if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
}

void StatusNotifierItem::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  glib::Error error;
  glib::Object<GDBusConnection> found(g_bus_get_finish(result, error.out()));
  // Tested before `self` is used, as the pointer may already dangle.
  if (!still_wanted(error)) return;
  auto* item = static_cast<StatusNotifierItem*>(self);
  // There is no second try: without a bus the item stays unexported and the host is reported
  // absent.
  if (!found) {
    write_diagnostic("no session bus for the tray icon: " + error.message());
    item->tell_host(false);
    return;
  }
  item->bus_ = std::move(found);
  GDBusConnection* bus = item->bus_.get();
  // The empty slot is the property setter: the XML declares read access only.
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  // Exported before the name is requested, so whoever finds the name finds an object that answers.
  item->object_id_ = g_dbus_connection_register_object(bus, item_path, item->interface_info_->interfaces[0], &vtable,
                                                       item, nullptr, nullptr);
  // The item is registered under its name, so the name comes first.
  item->name_id_ = g_bus_own_name_on_connection(bus, item->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                on_name_acquired, on_name_lost, item, nullptr);
}

void StatusNotifierItem::on_name_acquired(GDBusConnection* bus, const gchar*, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // A name lost and won again must not start a second watch. A set watch_id_ also tells
  // on_name_lost that the name was once held.
  if (item->watch_id_) return;
  item->watch_id_ = g_bus_watch_name_on_connection(bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   on_watcher_appeared, on_watcher_vanished, item, nullptr);
}

// GDBus also calls this when the name could not be had at the start. The request stays queued on
// the bus, so on_name_acquired may still follow.
void StatusNotifierItem::on_name_lost(GDBusConnection*, const gchar*, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  if (item->watch_id_) return;  // lost later, with the bus: the watcher's vanishing says it
  write_diagnostic("the tray icon's bus name is taken");
  item->tell_host(false);
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // Ends the old watcher's calls and subscription first; a late answer from it would otherwise
  // pass for the new one's. A cancelled GCancellable stays cancelled, hence the fresh one.
  item->forget_watcher();
  item->watcher_calls_.reset(g_cancellable_new());
  // The owner's unique name: a panel that restarts is a new owner, whose
  // signals must not be mixed with the old one's.
  item->host_signal_id_ =
      g_dbus_connection_signal_subscribe(bus, owner, watcher_interface, nullptr, watcher_path, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, item, nullptr);
  g_dbus_connection_call(bus, owner, watcher_path, watcher_interface, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         item->watcher_calls_.get(), on_registered, item);
  // Asked after subscribing: a host that registers in between is then caught by its signal instead
  // of being missed.
  item->ask_whether_a_host_is_registered();
}

// Also called at the start when nobody owns the watcher's name, which gives the first "no host".
// The watch stays, so a watcher started later is still noticed.
void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->forget_watcher();
  item->tell_host(false);
}

// Works with no watcher too: the signal id is set only once bus_ is, so a null connection is never
// used here.
void StatusNotifierItem::forget_watcher() {
  if (watcher_calls_) g_cancellable_cancel(watcher_calls_.get());
  watcher_calls_.reset();
  if (host_signal_id_) g_dbus_connection_signal_unsubscribe(bus_.get(), host_signal_id_);
  host_signal_id_ = 0;
}

void StatusNotifierItem::ask_whether_a_host_is_registered() {
  // The expected reply type makes GDBus turn any other shape into an error, so on_host_answer can
  // unpack "(v)" unchecked.
  g_dbus_connection_call(bus_.get(), watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", watcher_interface, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, watcher_calls_.get(), on_host_answer, this);
}

void StatusNotifierItem::on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           const gchar* signal, GVariant*, gpointer self) {
  const std::string_view name = signal;
  // A host that comes or goes may not be the only one: ask again.
  if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered") {
    static_cast<StatusNotifierItem*>(self)->ask_whether_a_host_is_registered();
  }
}

void StatusNotifierItem::on_host_answer(GObject* bus, GAsyncResult* result, gpointer self) {
  glib::Error error;
  const glib::Variant answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  // Cancelled here can also mean that the watcher changed while the item lives on; the old
  // watcher's answer is dropped all the same.
  if (!still_wanted(error)) return;
  auto* item = static_cast<StatusNotifierItem*>(self);
  if (!answer) {
    write_diagnostic("the tray's watcher did not say whether a host is there: " + error.message());
    item->tell_host(false);
    return;
  }
  GVariant* boxed = nullptr;
  // Unpacking "v" hands out a new reference, which `value` takes over.
  g_variant_get(answer.get(), "(v)", &boxed);
  const glib::Variant value(boxed);
  // The variant may hold any type, so it is checked before the boolean is read; anything else
  // counts as no host.
  item->tell_host(g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get()));
}

// The item is not touched here, so this needs no early return for a cancelled call, which simply
// goes unlogged.
void StatusNotifierItem::on_registered(GObject* bus, GAsyncResult* result, gpointer) {
  glib::Error error;
  const glib::Variant answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (!error) return;
  // The host's answer decides the taskbar; this only leaves a trace.
  if (still_wanted(error)) write_diagnostic("the tray's watcher refused the icon: " + error.message());
}

void StatusNotifierItem::tell_host(bool present) {
  // host_present_ starts empty and an empty optional equals neither value, so even a first false
  // is told. Answers false, false, true lead to two calls: false, then true.
  if (host_present_ == present) return;
  // Stored before the callback, so a nested call already compares with the new value.
  host_present_ = present;
  if (actions_.host_changed) actions_.host_changed(present);
}

void StatusNotifierItem::set_tooltip(std::string title, std::string body) {
  // Equal texts send nothing, which spares hosts a needless read. On a change the texts are stored
  // before the signal, since hosts read the property in reply.
  if (title == tooltip_title_ && body == tooltip_body_) return;
  tooltip_title_ = std::move(title);
  tooltip_body_ = std::move(body);
  emit("NewToolTip", nullptr);
}

void StatusNotifierItem::set_label(std::string label, std::string guide) {
  if (label == label_ && guide == label_guide_) return;
  label_ = std::move(label);
  label_guide_ = std::move(guide);
  // Unlike NewToolTip, this signal carries the new texts itself.
  emit("XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), label_guide_.c_str()));
}

// Takes over floating `parameters` on both paths: sending consumes them, and the early return has
// to dispose of them itself.
void StatusNotifierItem::emit(const char* signal, GVariant* parameters) {
  // Before the object is on the bus nobody can have read the old value.
  if (!object_id_) {
    glib::sink(parameters);
    return;
  }
  g_dbus_connection_emit_signal(bus_.get(), nullptr, item_path, item_interface, signal, parameters, nullptr);
}

void StatusNotifierItem::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                   GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // A view, so that the comparisons below test the text and not the pointers.
  const std::string_view name = method;
  // Answer first: the action may take a while, the panel need not wait.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Activate" && item->actions_.activate) item->actions_.activate();
  if (name == "SecondaryActivate" && item->actions_.secondary_activate) item->actions_.secondary_activate();
  // ContextMenu is for hosts that cannot read the exported menu, and Scroll
  // has no meaning here: both are answered and ignored.
}

// The error stays unset because property() returns a value for every name.
GVariant* StatusNotifierItem::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                          GError**, gpointer self) {
  return static_cast<StatusNotifierItem*>(self)->property(name);
}

// Each read builds a fresh floating value, which GDBus takes over.
GVariant* StatusNotifierItem::property(const std::string& name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(look_.id.c_str());
  if (name == "Title") return g_variant_new_string(look_.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconThemePath") return g_variant_new_string(look_.icon_theme_path.c_str());
  if (name == "IconName") return g_variant_new_string(look_.icon_name.c_str());
  if (name == "IconPixmap") return pixmaps_variant(look_.pixmaps);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps_variant({});
  if (name == "ToolTip") {
    // Before the first reading the tooltip names the program.
    const std::string& title = tooltip_title_.empty() ? look_.title : tooltip_title_;
    return g_variant_new("(s@a(iiay)ss)", look_.icon_name.c_str(), pixmaps_variant({}), title.c_str(),
                         tooltip_body_.c_str());
  }
  if (name == "XAyatanaLabel") return g_variant_new_string(label_.c_str());
  if (name == "XAyatanaLabelGuide") return g_variant_new_string(label_guide_.c_str());
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(look_.menu_path.c_str());
  // Only string properties may fall through to here; one of another type without its own branch
  // would answer with the wrong type.
  return g_variant_new_string("");  // the overlay and attention names: none
}

}  // namespace velaro
