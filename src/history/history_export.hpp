#pragma once
// `--export-history`: the spending history as CSV, read straight from its
// file (opened only to read, so a running widget may go on writing it).

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "profiles/models.hpp"
#include "support/result.hpp"

namespace velaro {

// Each listed profile's name by its id.
std::map<std::string, std::string> profile_names(const ApiKeySettings& settings);

// The whole CSV text; a missing file is an empty history (the header alone).
// `between_reads` runs after the profile list is read and before their days
// are (where a test lets a write of the running widget land).
Result<std::string> history_export_text(const std::filesystem::path& database,
                                        const std::map<std::string, std::string>& names,
                                        const std::function<void()>& between_reads = {});

// Writes the CSV text to `destination`, or to `standard_output` when none is
// given. Fails with one line naming what could not be read or written.
Status export_history(const std::filesystem::path& database, const std::map<std::string, std::string>& names,
                      const std::optional<std::filesystem::path>& destination, std::FILE* standard_output);

}  // namespace velaro
