#pragma once
// The notifications' own small file beside the settings
// ("notification-state.json"): which low-balance warnings were given, so a
// restart does not give them again. Written the same safe way as the
// settings, off the caller's thread; the settings files' formats stay as they are.

#include <filesystem>

#include "app/runway_warnings.hpp"
#include "profiles/queued_file_writer.hpp"
#include "support/result.hpp"

namespace velaro {

inline constexpr const char* notification_state_file_name = "notification-state.json";

// Never fails: the file, else its backup when the file is missing or is no
// JSON object, else no warning given.
RunwayWarnings load_runway_warnings(const std::filesystem::path& file);
Status save_runway_warnings(const std::filesystem::path& file, const RunwayWarnings& warnings);
// The same write, queued on `writer`.
void queue_runway_warnings(QueuedFileWriter& writer, const RunwayWarnings& warnings, QueuedFileWriter::Written written);

}  // namespace velaro
