#include "app/notification_state_file.hpp"

#include <fstream>
#include <sstream>

#include "profiles/settings_files.hpp"

namespace velaro {
namespace {

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

RunwayWarnings load_runway_warnings(const std::filesystem::path& file) {
  // A crash between the two renames of a write leaves only the backup.
  for (const auto& candidate : {file, backup_path(file)}) {
    if (auto text = read_whole_file(candidate)) return read_runway_warnings(*text);
  }
  return {};
}

Status save_runway_warnings(const std::filesystem::path& file, const RunwayWarnings& warnings) {
  return persist_json(file, json_of(warnings));
}

}  // namespace velaro
