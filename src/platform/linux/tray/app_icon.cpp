/*
 * Decodes the PNG embedded in the program for the window icon and the tray's pixmaps, and copies
 * its bytes to a file in the user's cache. install_app_icon sets the window icon at once but only
 * queues the file, so the path it returns may name a file that is not there yet. app_icon_pixmaps
 * starts again from the embedded bytes and needs no earlier call.
 */
#include "platform/linux/tray/app_icon.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>

#include <asio/post.hpp>

#include "build_settings.hpp"
#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/page/page_files.hpp"
#include "profiles/settings_files.hpp"
#include "support/diagnostics.hpp"

namespace velaro {
namespace {

const embedded::EmbeddedFile* carried_icon() {
  return embedded::find_embedded_file(embedded::face_page_files(), "icon-32.png");
}

// The icon carried inside the program becomes the default window icon.
void set_window_icon(const embedded::EmbeddedFile& icon) {
  const glib::Object<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (gdk_pixbuf_loader_write(loader.get(), icon.data, icon.size, nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    // The loader owns the pixbuf and GTK takes its own reference, so nothing is released here.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_default_icon(pixbuf);
  }
}

// Written only when its bytes differ from what the program carries: most
// starts find it as the last one left it, and a synced write before the first
// frame only delays it.
std::string install_icon_file(const embedded::EmbeddedFile& icon, const asio::any_io_executor& blocking) {
  const std::filesystem::path folder = std::filesystem::path(g_get_user_cache_dir()) / build::application_id;
  const std::filesystem::path file = folder / (std::string(build::application_id) + ".png");
  // The task may run after this function has returned: it copies the paths but only refers to
  // `icon`, which has to outlive it.
  asio::post(blocking, [&icon, folder, file] {
    const std::string_view carried(reinterpret_cast<const char*>(icon.data), icon.size);
    if (read_file_text(file) == std::optional<std::string>(carried)) return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // An existing folder is no error here. GLib writes a temporary file and renames it, so a host
    // reading the icon meanwhile never sees half of it.
    if (error || !g_file_set_contents(file.c_str(), carried.data(), static_cast<gssize>(carried.size()), nullptr)) {
      write_diagnostic("tray icon file not written: " + file.string());
    }
  });
  return file.string();
}

}  // namespace

std::string install_app_icon(const asio::any_io_executor& blocking) {
  const embedded::EmbeddedFile* icon = carried_icon();
  if (!icon) return {};
  set_window_icon(*icon);
  return install_icon_file(*icon, blocking);
}

std::vector<StatusNotifierPixmap> app_icon_pixmaps() {
  std::vector<StatusNotifierPixmap> pixmaps;
  const embedded::EmbeddedFile* icon = carried_icon();
  if (!icon) return pixmaps;
  // A host picks the nearest size and scales it.
  for (const int size : {16, 22, 24, 32, 48}) {
    const glib::Object<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    // Has to come before the first write, since the loader settles the pixbuf's size while it
    // reads the image's header.
    gdk_pixbuf_loader_set_size(loader.get(), size, size);
    if (!gdk_pixbuf_loader_write(loader.get(), icon->data, icon->size, nullptr) ||
        !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      continue;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) continue;
    // Rows may be padded, so the stride goes along with the width: 22 pixels of 3 channels take 66
    // bytes, while the row may span 68.
    const RgbImage image{{gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_byte_length(pixbuf)},
                         gdk_pixbuf_get_width(pixbuf),
                         gdk_pixbuf_get_height(pixbuf),
                         gdk_pixbuf_get_rowstride(pixbuf),
                         gdk_pixbuf_get_n_channels(pixbuf)};
    if (auto pixmap = to_status_notifier_pixmap(image)) pixmaps.push_back(std::move(*pixmap));
  }
  return pixmaps;
}

}  // namespace velaro
