#pragma once
// The two settings files: written so that a crash or a full disk never leaves a
// half-written file in place, read back with a fallback to the previous
// version and then to the defaults.

#include <filesystem>
#include <functional>

#include "profiles/models.hpp"
#include "support/result.hpp"

namespace velaro {

// `preferences.json` -> `preferences.json.tmp`, `preferences.json.bak`.
std::filesystem::path temporary_path(const std::filesystem::path& path);
std::filesystem::path backup_path(const std::filesystem::path& path);

// The one call of a write that no real file layout can make fail on demand
// (moving the finished temporary file into place); tests replace it.
using RenameFile = std::function<int(const char* from, const char* to)>;
int rename_file(const char* from, const char* to);

// Writes `value` in the pretty form: temporary file, fsync, old file to
// `.bak`, temporary file into place. Messages are lower case, e.g.
// "failed to write settings".
Status persist_json(const std::filesystem::path& path, const OrderedJson& value,
                    const RenameFile& rename = rename_file);
Status persist_preferences(const std::filesystem::path& path, const WidgetPreferences& preferences);
Status persist_key_settings(const std::filesystem::path& path, const ApiKeySettings& settings);

// Never fail: main file, else `.bak` (with one line on standard error), else defaults.
WidgetPreferences load_preferences(const std::filesystem::path& path);
ApiKeySettings load_key_settings(const std::filesystem::path& path);

}  // namespace velaro
