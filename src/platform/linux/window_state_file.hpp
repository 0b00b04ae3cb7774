#pragma once
// The window-state store: the widget's last place, in a small file of the
// program's own in the configuration folder, so that the widget comes back
// there at the next start. Only the orb's place is kept: a card that was open
// at exit closes into the orb anyway.

#include <filesystem>
#include <optional>

#include "widget/geometry_types.hpp"

namespace velaro {

std::optional<PhysicalPosition> load_window_place(const std::filesystem::path& file);
// Best effort; a failed write only means the next start uses the default place.
void save_window_place(const std::filesystem::path& file, PhysicalPosition place);

}  // namespace velaro
