#include "app/notification_state_file.hpp"

#include "profiles/settings_files.hpp"
#include "support/strict_json.hpp"

namespace velaro {
namespace {

// A file that is no JSON object at all was cut short or damaged: the backup
// may still hold the warnings given.
std::optional<RunwayWarnings> read_whole_object(std::string_view text) {
  const auto value = decode_strict_json(text);
  if (!value || !value->is_object()) return std::nullopt;
  return read_runway_warnings(text);
}

}  // namespace

RunwayWarnings load_runway_warnings(const std::filesystem::path& file) {
  return read_with_backup(file, read_whole_object).value_or(RunwayWarnings{});
}

Status save_runway_warnings(const std::filesystem::path& file, const RunwayWarnings& warnings) {
  return persist_json(file, json_of(warnings));
}

void queue_runway_warnings(QueuedFileWriter& writer, const RunwayWarnings& warnings,
                           QueuedFileWriter::Written written) {
  writer.save(json_of(warnings), std::move(written));
}

}  // namespace velaro
