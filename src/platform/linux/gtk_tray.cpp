#include "platform/linux/gtk_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "build_settings.hpp"

namespace velaro {
GtkTray::GtkTray(TrayMenu& rules, const std::string& icon_file) : rules_(rules) {
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (std::size_t i = 0; i < tray_item_count; ++i) {
    const std::string text(tray_first_texts[i]);
    items_[i] = i == autostart_item ? gtk_check_menu_item_new_with_label(text.c_str())
                                    : gtk_menu_item_new_with_label(text.c_str());
    g_object_set_data(G_OBJECT(items_[i]), "velaro-item-id", const_cast<char*>(tray_item_ids[i].data()));
    if (i == autostart_item) {
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(items_[i]), rules_.autostart_checked_at_start());
    }
    handlers_[i] = g_signal_connect(items_[i], "activate", G_CALLBACK(on_activate), this);
  }
  rules_.apply_start_language(*this);
  for (GtkWidget* item : items_) gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  gtk_widget_show_all(menu_);

  indicator_ = app_indicator_new("main", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!icon_file.empty()) {
    const std::filesystem::path icon(icon_file);
    app_indicator_set_icon_theme_path(indicator_, icon.parent_path().c_str());
    app_indicator_set_icon_full(indicator_, icon.stem().c_str(), build::product_name);
  }
  // The closest thing to a tooltip a StatusNotifierItem has through AppIndicator.
  app_indicator_set_title(indicator_, build::product_name);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  // AppIndicator has no left-click action; its middle click can only
  // activate an item of the menu, so it acts as "Show / Hide".
  app_indicator_set_secondary_activate_target(indicator_, items_[0]);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

GtkTray::~GtkTray() {
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(indicator_);
  for (std::size_t i = 0; i < tray_item_count; ++i) g_signal_handler_disconnect(items_[i], handlers_[i]);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

Status GtkTray::set_text(std::size_t item, std::string_view text) {
  if (item >= tray_item_count) return fail("no such tray item");
  gtk_menu_item_set_label(GTK_MENU_ITEM(items_[item]), std::string(text).c_str());
  return done();
}

void GtkTray::set_autostart_checked(bool checked) {
  GtkWidget* item = items_[autostart_item];
  // Quietly: a check item's own toggle must not count as another click.
  g_signal_handler_block(item, handlers_[autostart_item]);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
  g_signal_handler_unblock(item, handlers_[autostart_item]);
}

void GtkTray::on_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velaro-item-id"));
  if (!id) return;
  const bool autostart = GTK_IS_CHECK_MENU_ITEM(item);
  // The toolkit has already flipped the check mark; only the registrar's answer may set it.
  if (autostart) tray->set_autostart_checked(!gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
  tray->rules_.on_item(id, *tray);
}


}  // namespace velaro
