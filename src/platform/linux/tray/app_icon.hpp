#pragma once
// The program's icon, carried inside it with the page: the default icon of
// its windows, and a file in the user's cache for the tray (StatusNotifier
// hosts read icon files).

#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "platform/linux/tray/status_notifier_pixmap.hpp"

namespace velaro {

// Sets the windows' icon and has the tray's icon file written on `blocking`;
// gives the file's path, or nothing when the program carries no icon.
std::string install_app_icon(const asio::any_io_executor& blocking);

// The icon the program carries, in the sizes panels ask for most, for the
// tray's pixmaps: taken from the program itself, never from the icon file,
// which may not be written yet or still hold an older version's icon. None
// when the program carries no icon.
std::vector<StatusNotifierPixmap> app_icon_pixmaps();

}  // namespace velaro
