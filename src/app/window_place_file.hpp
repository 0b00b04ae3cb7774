#pragma once
// The window-state store: the widget's last place, in a small file of the
// program's own in the configuration folder ("window-state.json"), so that the
// widget comes back there at the next start. Only the orb's place is kept: a
// card that was open at exit closes into the orb anyway.

#include <filesystem>
#include <optional>
#include <string_view>

#include <asio/any_io_executor.hpp>

#include "profiles/models.hpp"
#include "profiles/queued_file_writer.hpp"
#include "support/failure_log.hpp"
#include "widget/geometry_types.hpp"

namespace velaro {

inline constexpr const char* window_place_file_name = "window-state.json";

// {"x": 12, "y": -4}; none for anything else.
std::optional<PhysicalPosition> read_window_place(std::string_view text);
OrderedJson json_of(PhysicalPosition place);

// The file, else its backup; none when neither holds a place.
std::optional<PhysicalPosition> load_window_place(const std::filesystem::path& file);
// Best effort; a failed write only means the next start uses the default place
// (it is told on standard error).
void save_window_place(const std::filesystem::path& file, PhysicalPosition place);

// Saves the place away from the caller's thread (the window's, which must not
// wait for a disk), one write at a time in the order asked: the last place
// asked for is the one the file keeps. A failed write is told to `failures`.
class WindowPlaceWriter {
 public:
  WindowPlaceWriter(std::filesystem::path file, const asio::any_io_executor& blocking,
                    FailureLog& failures = failure_log());
  void save(PhysicalPosition place);

 private:
  QueuedFileWriter writer_;
  FailureLog& failures_;
};

}  // namespace velaro
