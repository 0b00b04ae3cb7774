#pragma once
// The tray's eight items as a menu exported over D-Bus (com.canonical.dbusmenu,
// with libdbusmenu-glib), the form StatusNotifier hosts show on a right
// click. Texts, the check mark and what a click does come from the tray
// menu rules.

#include <array>
#include <string>
#include <string_view>

#include "shell/tray_menu.hpp"

typedef struct _DbusmenuMenuitem DbusmenuMenuitem;
typedef struct _DbusmenuServer DbusmenuServer;

namespace velaro {

class DbusMenuView final : public TrayMenuView {
 public:
  // Exports the menu at `object_path` on the session bus once it is reached.
  DbusMenuView(TrayMenu& rules, const char* object_path);
  ~DbusMenuView() override;

  DbusMenuView(const DbusMenuView&) = delete;
  DbusMenuView& operator=(const DbusMenuView&) = delete;

  Status set_text(std::size_t item, std::string_view text) override;
  void set_autostart_checked(bool checked) override;

 private:
  static void on_activated(DbusmenuMenuitem* item, unsigned timestamp, void* self);

  TrayMenu& rules_;
  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  std::array<DbusmenuMenuitem*, tray_item_count> items_{};
};

}  // namespace velaro
