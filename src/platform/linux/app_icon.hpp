#pragma once
// The program's icon, carried inside it with the page: the default icon of
// its windows, and a file in the user's cache for the tray (StatusNotifier
// hosts read icon files).

#include <string>

#include <asio/any_io_executor.hpp>

namespace velaro {

// Sets the windows' icon and has the tray's icon file written on `blocking`;
// gives the file's path, or nothing when the program carries no icon.
std::string install_app_icon(const asio::any_io_executor& blocking);

}  // namespace velaro
