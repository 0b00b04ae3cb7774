#pragma once
// The tray's eight items as a menu exported over D-Bus (com.canonical.dbusmenu,
// with libdbusmenu-glib), the form StatusNotifier hosts show on a right
// click. Texts, the check mark and what a click does come from the tray
// menu rules.

#include <array>
#include <string>
#include <string_view>

#include "platform/linux/glib/glib_handles.hpp"
#include "shell/tray_menu.hpp"

// The library's own names for its types, so that its headers stay out of ours.
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;  // NOLINT(bugprone-reserved-identifier)
typedef struct _DbusmenuServer DbusmenuServer;      // NOLINT(bugprone-reserved-identifier)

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
  // Let go of in this order: the server drops its own reference to the root
  // and so to the items.
  glib::Object<DbusmenuMenuitem> root_;
  std::array<glib::Object<DbusmenuMenuitem>, tray_item_count> items_{};
  glib::Object<DbusmenuServer> server_;
};

}  // namespace velaro
