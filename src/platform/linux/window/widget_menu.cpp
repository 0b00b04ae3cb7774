#include "platform/linux/window/widget_menu.hpp"

#include <algorithm>
#include <string>

namespace velaro {

WidgetMenu::WidgetMenu(TrayMenu& rules, GtkWidget* attach_to) : rules_(rules) {
  // The menu starts floating; the widget menu holds its own reference.
  menu_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  GtkWidget* menu = menu_.get();
  for (std::size_t i = 0; i < tray_item_count; ++i) {
    const std::string text(tray_first_texts[i]);
    items_[i] = i == autostart_item ? gtk_check_menu_item_new_with_label(text.c_str())
                                    : gtk_menu_item_new_with_label(text.c_str());
    handlers_[i] = g_signal_connect(items_[i], "activate", G_CALLBACK(on_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), items_[i]);
  }
  rules_.apply_start_language(*this);
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), attach_to, nullptr);
  rules_.add_view(*this);
}

WidgetMenu::~WidgetMenu() {
  rules_.remove_view(*this);
  for (std::size_t i = 0; i < tray_item_count; ++i) g_signal_handler_disconnect(items_[i], handlers_[i]);
  gtk_widget_destroy(menu_.get());
}

void WidgetMenu::popup(const GdkEvent* trigger) {
  // The check mark says whether the entry would start this program now, which
  // can change behind the program's back (a moved or removed program).
  set_autostart_checked(rules_.autostart_checked_at_start());
  gtk_menu_popup_at_pointer(GTK_MENU(menu_.get()), trigger);
}

Status WidgetMenu::set_text(std::size_t item, std::string_view text) {
  if (item >= tray_item_count) return fail("no such menu item");
  gtk_menu_item_set_label(GTK_MENU_ITEM(items_[item]), std::string(text).c_str());
  return done();
}

void WidgetMenu::set_autostart_checked(bool checked) {
  GtkWidget* item = items_[autostart_item];
  // Quietly: a check item's own toggle must not count as another click.
  g_signal_handler_block(item, handlers_[autostart_item]);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
  g_signal_handler_unblock(item, handlers_[autostart_item]);
}

void WidgetMenu::on_activate(GtkMenuItem* item, gpointer self) {
  auto* menu = static_cast<WidgetMenu*>(self);
  const auto at = std::find(menu->items_.begin(), menu->items_.end(), GTK_WIDGET(item));
  if (at == menu->items_.end()) return;
  const auto index = static_cast<std::size_t>(at - menu->items_.begin());
  // The toolkit has already flipped the check mark; only the registrar's answer may set it.
  if (index == autostart_item) {
    menu->set_autostart_checked(!gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
  }
  menu->rules_.on_item(tray_item_ids[index], *menu);
}

}  // namespace velaro
