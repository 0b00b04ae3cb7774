/*
 * Builds the tray menu as libdbusmenu items and keeps it in step with the shared menu rules. A
 * click goes from on_activated to the rules, and changes of text or check mark come back through
 * set_text and set_autostart_checked. Items are matched by index with the rules' tables of ids and
 * first texts.
 */
#include "platform/linux/tray/dbus_menu_view.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace velaro {

DbusMenuView::DbusMenuView(TrayMenu& rules, const char* object_path) : rules_(rules) {
  root_.reset(dbusmenu_menuitem_new());
  for (std::size_t i = 0; i < tray_item_count; ++i) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, std::string(tray_first_texts[i]).c_str());
    // Only the pointer is stored, and on_activated reads it as a C string, so the id must be
    // null-terminated and outlive the item.
    g_object_set_data(G_OBJECT(item), "velaro-item-id", const_cast<char*>(tray_item_ids[i].data()));
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_activated), this);
    // The root takes its own reference; items_ keeps the one from creation.
    dbusmenu_menuitem_child_append(root_.get(), item);
    items_[i].reset(item);
  }
  dbusmenu_menuitem_property_set(items_[autostart_item].get(), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                 DBUSMENU_MENUITEM_TOGGLE_CHECK);
  set_autostart_checked(rules_.autostart_checked_at_start());
  rules_.apply_start_language(*this);

  server_.reset(dbusmenu_server_new(object_path));
  // The root is handed over only now, so hosts first see the menu with its language and check mark
  // set.
  dbusmenu_server_set_root(server_.get(), root_.get());
  // Clicks on the widget's own menu change the texts and the check mark here too.
  rules_.add_view(*this);
}

DbusMenuView::~DbusMenuView() {
  rules_.remove_view(*this);
  // The items may outlive this view through references held elsewhere, and their handlers carry
  // `this`.
  for (const auto& item : items_) g_signal_handlers_disconnect_by_data(item.get(), this);
}

Status DbusMenuView::set_text(std::size_t item, std::string_view text) {
  if (item >= tray_item_count) return fail("no such tray item");
  // The copy supplies the terminating null that a string_view need not have.
  dbusmenu_menuitem_property_set(items_[item].get(), DBUSMENU_MENUITEM_PROP_LABEL, std::string(text).c_str());
  return done();
}

void DbusMenuView::set_autostart_checked(bool checked) {
  // Unlike a toolkit's check item, a click never flips the mark by itself:
  // only the registrar's answer, through the rules, sets it.
  dbusmenu_menuitem_property_set_int(
      items_[autostart_item].get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
      checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
}

void DbusMenuView::on_activated(DbusmenuMenuitem* item, unsigned, void* self) {
  auto* view = static_cast<DbusMenuView*>(self);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velaro-item-id"));
  // The view passes itself along, so the rules know which menu was clicked.
  if (id) view->rules_.on_item(id, *view);
}

}  // namespace velaro
