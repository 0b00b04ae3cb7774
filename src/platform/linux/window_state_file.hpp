#pragma once
// The window-state store: the widget's last place, in a small file of the
// program's own in the configuration folder, so that the widget comes back
// there at the next start. Only the orb's place is kept: a card that was open
// at exit closes into the orb anyway.

#include <filesystem>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include "widget/geometry_types.hpp"

namespace velaro {

std::optional<PhysicalPosition> load_window_place(const std::filesystem::path& file);
// Best effort; a failed write only means the next start uses the default place.
void save_window_place(const std::filesystem::path& file, PhysicalPosition place);

// Saves the place away from the caller's thread (the window's, which must not
// wait for a disk), one write at a time in the order asked: the last place
// asked for is the one the file keeps.
class WindowPlaceWriter {
 public:
  WindowPlaceWriter(std::filesystem::path file, asio::any_io_executor blocking);
  void save(PhysicalPosition place);

 private:
  std::filesystem::path file_;
  asio::strand<asio::any_io_executor> writes_;
};

}  // namespace velaro
