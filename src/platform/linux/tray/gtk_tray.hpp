#pragma once
// The tray icon: a StatusNotifierItem of our own, whose left click shows the
// widget and whose right click opens the eight items of the tray menu rules.
// It follows the desktop's panel, which may come after us or go away.

#include <functional>
#include <memory>
#include <string>

#include "app/panel_texts.hpp"
#include "platform/linux/tray/dbus_menu_view.hpp"
#include "platform/linux/tray/status_notifier_item.hpp"
#include "shell/tray_menu.hpp"

namespace velaro {

class GtkTray {
 public:
  struct Actions {
    std::function<void()> show;  // shows and focuses the widget
    // Whether a panel shows the icon; see StatusNotifierActions::host_changed.
    std::function<void(bool)> host_changed;
  };

  // `icon_file`: the icon's file, for hosts that read icon files; empty for
  // none. The pixmaps are the icon the program carries, whatever the file holds.
  GtkTray(TrayMenu& rules, const std::string& icon_file, Actions actions);

  // The balance beside the icon and in its tooltip.
  void show_balance(const PanelTexts& texts);

 private:
  DbusMenuView menu_;
  std::unique_ptr<StatusNotifierItem> item_;
};

}  // namespace velaro
