#pragma once
// The notifications' own small file beside the settings
// ("notification-state.json"): which low-balance warnings were given, so a
// restart does not give them again. Written the same safe way as the
// settings; the settings files' formats stay as they are.

#include <filesystem>

#include "app/runway_warnings.hpp"
#include "support/result.hpp"

namespace velaro {

inline constexpr const char* notification_state_file_name = "notification-state.json";

// Never fails: a missing or unreadable file (and its backup) counts as no warning given.
RunwayWarnings load_runway_warnings(const std::filesystem::path& file);
Status save_runway_warnings(const std::filesystem::path& file, const RunwayWarnings& warnings);

}  // namespace velaro
