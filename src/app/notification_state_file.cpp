#include "app/notification_state_file.hpp"

#include "profiles/settings_files.hpp"

namespace velaro {

RunwayWarnings load_runway_warnings(const std::filesystem::path& file) {
  // A file that is no JSON object was cut short or damaged: the backup may
  // still hold the warnings given.
  return read_with_backup(file, read_runway_warnings).value_or(RunwayWarnings{});
}

Status save_runway_warnings(const std::filesystem::path& file, const RunwayWarnings& warnings) {
  return persist_json(file, json_of(warnings));
}

void queue_runway_warnings(QueuedFileWriter& writer, const RunwayWarnings& warnings,
                           QueuedFileWriter::Written written) {
  writer.save(json_of(warnings), std::move(written));
}

}  // namespace velaro
