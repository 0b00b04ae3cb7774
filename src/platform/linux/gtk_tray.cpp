#include "platform/linux/gtk_tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <utility>

#include "build_settings.hpp"
#include "platform/linux/glib_handles.hpp"

namespace velaro {
namespace {

constexpr const char* menu_path = "/MenuBar";

// The sizes panels ask for most; a host picks the nearest and scales it.
std::vector<StatusNotifierPixmap> icon_pixmaps(const std::string& icon_file) {
  std::vector<StatusNotifierPixmap> pixmaps;
  if (icon_file.empty()) return pixmaps;
  for (const int size : {16, 22, 24, 32, 48}) {
    const glib::Object<GdkPixbuf> icon(gdk_pixbuf_new_from_file_at_size(icon_file.c_str(), size, size, nullptr));
    if (!icon) continue;
    GdkPixbuf* pixbuf = icon.get();
    const RgbImage image{{gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_byte_length(pixbuf)},
                         gdk_pixbuf_get_width(pixbuf),
                         gdk_pixbuf_get_height(pixbuf),
                         gdk_pixbuf_get_rowstride(pixbuf),
                         gdk_pixbuf_get_n_channels(pixbuf)};
    if (auto pixmap = to_status_notifier_pixmap(image)) pixmaps.push_back(std::move(*pixmap));
  }
  return pixmaps;
}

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
    look.pixmaps = icon_pixmaps(icon_file);
  }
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
