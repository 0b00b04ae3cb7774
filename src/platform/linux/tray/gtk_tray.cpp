#include "platform/linux/tray/gtk_tray.hpp"

#include <filesystem>
#include <utility>

#include "build_settings.hpp"
#include "platform/linux/tray/app_icon.hpp"

namespace velaro {
namespace {

constexpr const char* menu_path = "/MenuBar";

}  // namespace

GtkTray::GtkTray(TrayMenu& rules, const std::string& icon_file, Actions actions) : menu_(rules, menu_path) {
  StatusNotifierLook look;
  look.id = build::application_id;
  look.title = build::product_name;
  look.menu_path = menu_path;
  if (!icon_file.empty()) {
    // Hosts that read icon files find ours by name in its folder; the
    // others draw the pixmaps.
    const std::filesystem::path icon(icon_file);
    look.icon_name = icon.stem().string();
    look.icon_theme_path = icon.parent_path().string();
  }
  look.pixmaps = app_icon_pixmaps();
  StatusNotifierActions item_actions;
  item_actions.activate = std::move(actions.show);
  // The middle click keeps its old meaning: "Show / Hide".
  item_actions.secondary_activate = [this, &rules] { rules.on_item("show", menu_); };
  item_actions.host_changed = std::move(actions.host_changed);
  item_ = std::make_unique<StatusNotifierItem>(std::move(look), std::move(item_actions));
}

void GtkTray::show_balance(const PanelTexts& texts) {
  item_->set_tooltip(texts.tooltip_title, texts.tooltip_body);
  // The label is its own guide: the panel makes room for what is shown.
  item_->set_label(texts.label, texts.label);
}

}  // namespace velaro
