#pragma once
// The two settings files: written so that a crash or a full disk never leaves a
// half-written file in place, read back with a fallback to the previous
// version and then to the defaults.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/models.hpp"
#include "support/diagnostics.hpp"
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

// The whole text of `path`, or none when it cannot be read.
std::optional<std::string> read_file_text(const std::filesystem::path& path);

// What `parse` (text -> std::optional<Record>) makes of `path`, else of its
// `.bak` when the main file is missing or unreadable: a crash between the two
// renames of a write leaves only the backup. `recovered_line`, when given, is
// said on standard error when the backup served. None when neither serves.
template <class Parse>
auto read_with_backup(const std::filesystem::path& path, Parse parse, const char* recovered_line = nullptr)
    -> decltype(parse(std::string_view{})) {
  const auto read = [&](const std::filesystem::path& file) -> decltype(parse(std::string_view{})) {
    const auto text = read_file_text(file);
    if (!text) return std::nullopt;
    return parse(*text);
  };
  if (auto record = read(path)) return record;
  auto record = read(backup_path(path));
  if (record && recovered_line) write_diagnostic(recovered_line);
  return record;
}

// Never fail: main file, else `.bak` (with one line on standard error), else defaults.
WidgetPreferences load_preferences(const std::filesystem::path& path);
ApiKeySettings load_key_settings(const std::filesystem::path& path);

}  // namespace velaro
