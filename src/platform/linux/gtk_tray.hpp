#pragma once
// The tray icon on AppIndicator (StatusNotifierItem): a menu of eight items
// whose clicks go to the tray menu rules. AppIndicator has no left-click
// action; the middle click acts as the "Show / Hide" item.

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <string>

#include "shell/tray_menu.hpp"

typedef struct _AppIndicator AppIndicator;

namespace velaro {

class GtkTray final : public TrayMenuView {
 public:
  // `icon_file`: an image file for the icon, empty for none.
  GtkTray(TrayMenu& rules, const std::string& icon_file);
  ~GtkTray() override;

  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  Status set_text(std::size_t item, std::string_view text) override;
  void set_autostart_checked(bool checked) override;

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);

  TrayMenu& rules_;
  std::array<GtkWidget*, tray_item_count> items_{};
  std::array<gulong, tray_item_count> handlers_{};
  GtkWidget* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
};

}  // namespace velaro
