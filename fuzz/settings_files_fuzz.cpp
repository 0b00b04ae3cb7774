// The two settings files from raw bytes: the text readers, the loaders with
// their fallback to defaults, and the writer and loader as a pair.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "fuzz_check.hpp"
#include "profiles/input_rules.hpp"
#include "profiles/key_settings.hpp"
#include "profiles/settings_files.hpp"
#include "scratch_folder.hpp"
#include "support/uuid.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velaro;
using velaro::fuzz::require;

// The folder is made once, on the first call, and its path is then kept for the whole process, so
// later inputs pay no directory work.
const fs::path& found_folder() {
  static const fs::path folder = [] {
    fs::create_directories(fuzz::scratch_folder() / "found");
    return fuzz::scratch_folder() / "found";
  }();
  return folder;
}

// Kept apart from the found folder because a load can fall back to a backup. Saving beside the raw
// input could leave one there, and the next unreadable input would then not load the defaults.
const fs::path& written_folder() {
  static const fs::path folder = [] {
    fs::create_directories(fuzz::scratch_folder() / "written");
    return fuzz::scratch_folder() / "written";
  }();
  return folder;
}

// Loads the bytes through the file and also parses them directly, so the parser's verdict tells
// which result the loader owes: the normalized value or the defaults.
void check_preferences(std::string_view bytes) {
  static const fs::path file = found_folder() / "preferences.json";
  fuzz::write_bytes(file, bytes);
  const WidgetPreferences loaded = load_preferences(file);

  const auto parsed = parse_widget_preferences(bytes);
  if (parsed) {
    require(*parse_widget_preferences(pretty_json(*parsed)) == *parsed, "preferences read back as written");
    require(loaded == WidgetPreferences(*parsed).normalized(), "a readable file loads as read, normalized");
  } else {
    require(loaded == WidgetPreferences{}, "an unreadable file without backup loads the defaults");
  }
  // Checked on both paths: the comparison above would still hold if normalizing let an unknown
  // language through.
  require(loaded.language == "zh-CN" || loaded.language == "en", "a loaded language is a known one");

  static const fs::path written = written_folder() / "preferences.json";
  require(persist_preferences(written, loaded).ok(), "loaded preferences can be written");
  // The loader normalizes again here, so this also needs a second normalizing to change nothing.
  require(load_preferences(written) == loaded, "written preferences load back the same");
}

void check_clean(const ApiKeySettings& settings) {
  std::set<std::string> ids;
  for (const auto& profile : settings.profiles) {
    require(parses_as_uuid(profile.id), "a kept profile has a UUID", profile.id);
    // insert gives false in second for an id already in the set, so a repeated id fails here.
    require(ids.insert(profile.id).second, "kept ids are unique", profile.id);
    const auto name = validate_profile_name(profile.name);
    require(name && *name == profile.name, "a kept name is valid and trimmed", profile.name);
  }
  // No active id is always allowed; with an empty list it is the only state that passes.
  require(!settings.active_profile_id || ids.contains(*settings.active_profile_id),
          "the active id names a kept profile");
}

void check_key_settings(std::string_view bytes) {
  static const fs::path file = found_folder() / "api-key-profiles.json";
  fuzz::write_bytes(file, bytes);
  const ApiKeySettings loaded = load_key_settings(file);
  check_clean(loaded);

  const auto parsed = parse_api_key_settings(bytes);
  if (parsed) {
    require(*parse_api_key_settings(pretty_json(*parsed)) == *parsed, "a profile list reads back as written");
    require(loaded == normalize_key_settings(*parsed), "a readable list loads as read, cleaned");
  } else {
    require(loaded == ApiKeySettings{}, "an unreadable list without backup loads empty");
  }
  // Loading cleans what it reads, so the write and load below can only match if cleaning twice
  // equals cleaning once.
  require(normalize_key_settings(loaded) == loaded, "cleaning a clean list changes nothing");

  static const fs::path written = written_folder() / "api-key-profiles.json";
  require(persist_key_settings(written, loaded).ok(), "a loaded list can be written");
  require(load_key_settings(written) == loaded, "a written list loads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_preferences(bytes);
  check_key_settings(bytes);
  return 0;
}
