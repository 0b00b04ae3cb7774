#pragma once
// The menu on the widget itself: a secondary click on the orb or the card
// opens the tray's eight items, with the same texts and rules, so that a
// desktop without a tray loses nothing.

#include <gtk/gtk.h>

#include <array>

#include "platform/linux/glib/glib_handles.hpp"
#include "shell/tray_menu.hpp"

namespace velaro {

class WidgetMenu final : public TrayMenuView {
 public:
  // `attach_to`: the widget the menu belongs to (the page); the menu opens on its screen.
  WidgetMenu(TrayMenu& rules, GtkWidget* attach_to);
  ~WidgetMenu() override;

  WidgetMenu(const WidgetMenu&) = delete;
  WidgetMenu& operator=(const WidgetMenu&) = delete;

  // Opens the menu at the pointer, for the click (or key) that asked for it.
  void popup(const GdkEvent* trigger);

  Status set_text(std::size_t item, std::string_view text) override;
  void set_autostart_checked(bool checked) override;

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);

  TrayMenu& rules_;
  std::array<GtkWidget*, tray_item_count> items_{};
  std::array<gulong, tray_item_count> handlers_{};
  glib::Object<GtkWidget> menu_;
};

}  // namespace velaro
