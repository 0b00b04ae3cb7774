// The writer and checker behind scripts/crash-soak.sh: both settings files
// and both side files (the window's place, the warnings given) written through
// the program's own write path, and read back through its own loaders after
// the writer was killed, the disk was full or the folder was read-only.
//
//   velaro_settings_soak write <folder> <first>    versions first, first+1, ...
//                                                  until killed; logs
//                                                  "write <file> N" before and
//                                                  "wrote <file> N" after each
//                                                  file's write
//   velaro_settings_soak write-one <folder> <n>    one version, then exits
//   velaro_settings_soak check <folder> <log>      the loaders must find, for
//                                                  each file, the last version
//                                                  written or the one being
//                                                  written; prints "ok <next
//                                                  version> <when killed>"
//   velaro_settings_soak refused <folder> <n>      a write of version n must
//                                                  fail with a message and
//                                                  leave version n-1 readable
//   velaro_settings_soak fill <folder>             fills the folder's device
//
// Version n of the profile list holds 1 + n % 4 profiles named "v<n> p<i>"
// (so the file's size changes with every write); version n of the
// preferences is one of the 15 combinations that differ from the defaults,
// the next one each time, so a fallback to the defaults never looks like a
// version. Version n of the window's place is (n, -n); of the warnings given,
// the 3-day mark for a profile "v<n>".

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/notification_state_file.hpp"
#include "app/window_place_file.hpp"
#include "profiles/settings_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velaro;

fs::path preferences_file(const fs::path& folder) { return folder / "preferences.json"; }
fs::path key_settings_file(const fs::path& folder) { return folder / "api-key-profiles.json"; }
fs::path place_file(const fs::path& folder) { return folder / window_place_file_name; }
fs::path warnings_file(const fs::path& folder) { return folder / notification_state_file_name; }

PhysicalPosition place_of(long version) {
  return {static_cast<std::int32_t>(version), static_cast<std::int32_t>(-version)};
}
RunwayWarnings warnings_of(long version) { return {{"v" + std::to_string(version), 3}}; }

constexpr std::array<const char*, 4> profile_ids{
    "0b7e3d2a-1c4f-4a8e-9b6d-5f0e1a2b3c4d", "1c8f4e3b-2d5a-4b9f-8c7e-6a1f2b3c4d5e",
    "2d9a5f4c-3e6b-4ca0-9d8f-7b2a3c4d5e6f", "3eab6a5d-4f7c-4db1-8e9a-8c3b4d5e6f70"};

ApiKeySettings settings_of(long version) {
  ApiKeySettings settings;
  const long count = 1 + version % 4;
  for (long i = 0; i < count; ++i) {
    settings.profiles.push_back({profile_ids[static_cast<std::size_t>(i)],
                                 "v" + std::to_string(version) + " p" + std::to_string(i), "2025-01-01T00:00:00+00:00",
                                 std::nullopt});
  }
  settings.active_profile_id = settings.profiles.front().id;
  return settings;
}

// The 15 combinations of the four stored choices other than the defaults.
std::vector<WidgetPreferences> preference_versions() {
  std::vector<WidgetPreferences> versions;
  for (int bits = 0; bits < 16; ++bits) {
    WidgetPreferences p{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0 ? "en" : "zh-CN"};
    if (p != WidgetPreferences{}) versions.push_back(p);
  }
  return versions;
}

WidgetPreferences preferences_of(long version) {
  static const auto versions = preference_versions();
  return versions[static_cast<std::size_t>(version % static_cast<long>(versions.size()))];
}

// Straight to the descriptor, so a line is in the log the moment this returns
// and a kill right after it cannot lose it.
void log_line(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

// Each file's write of one version, in the order written.
struct FileWrite {
  const char* name;  // in the log
  std::function<Status(const fs::path& folder, long version)> write;
};

const FileWrite file_writes[] = {
    {"preferences",
     [](const fs::path& f, long v) { return persist_preferences(preferences_file(f), preferences_of(v)); }},
    {"profiles", [](const fs::path& f, long v) { return persist_key_settings(key_settings_file(f), settings_of(v)); }},
    {"place", [](const fs::path& f, long v) { return persist_json(place_file(f), json_of(place_of(v))); }},
    {"warnings", [](const fs::path& f, long v) { return save_runway_warnings(warnings_file(f), warnings_of(v)); }},
};

bool write_version(const fs::path& folder, long version) {
  const std::string n = std::to_string(version);
  for (const FileWrite& file : file_writes) {
    log_line(std::string("write ") + file.name + " " + n);
    if (const Status written = file.write(folder, version); !written) {
      std::fprintf(stderr, "writing version %ld failed: %s\n", version, written.error().c_str());
      return false;
    }
    log_line(std::string("wrote ") + file.name + " " + n);
  }
  return true;
}

std::optional<long> number(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Which versions the loaders may find in one file: the last one written, and
// the one being written when the writer died during it.
struct Expected {
  long written = -1;
  std::optional<long> writing;

  bool allows(long version) const { return version == written || (writing && version == *writing); }
  std::string text() const {
    return "version " + std::to_string(written) + (writing ? " or " + std::to_string(*writing) : "");
  }
};

struct LogState {
  Expected preferences;
  Expected profiles;
  Expected place;
  Expected warnings;
  long next = 0;
};

std::optional<LogState> read_log(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LogState state;
  // Only whole lines count: a kill may land inside the write of the last one.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line = std::string_view(text).substr(start, end - start);
    const auto space = line.rfind(' ');
    const auto n = space == std::string_view::npos ? std::nullopt : number(line.substr(space + 1));
    if (!n) return std::nullopt;
    const std::string_view what = line.substr(0, space);
    Expected* file = what.ends_with(" preferences") ? &state.preferences
                     : what.ends_with(" profiles")  ? &state.profiles
                     : what.ends_with(" place")     ? &state.place
                     : what.ends_with(" warnings")  ? &state.warnings
                                                    : nullptr;
    if (!file) return std::nullopt;
    if (what.starts_with("write ")) {
      file->writing = *n;
      state.next = std::max(state.next, *n + 1);
    } else if (what.starts_with("wrote ")) {
      file->written = *n;
      file->writing.reset();
    } else {
      return std::nullopt;
    }
  }
  return state;
}

// The version a loaded profile list stands for, when it is one at all.
std::optional<long> key_settings_version(const ApiKeySettings& loaded) {
  if (loaded.profiles.empty()) return std::nullopt;
  const std::string& name = loaded.profiles.front().name;
  const auto space = name.find(' ');
  if (name.size() < 2 || name[0] != 'v' || space == std::string::npos) return std::nullopt;
  const auto version = number(std::string_view(name).substr(1, space - 1));
  if (!version || loaded != settings_of(*version)) return std::nullopt;
  return version;
}

std::string describe(const WidgetPreferences& p) {
  return std::string(p.locked ? "locked" : "unlocked") + (p.always_on_top ? " on-top" : " not-on-top") +
         (p.stay_expanded ? " expanded " : " collapsed ") + p.language;
}

int check(const fs::path& folder, const fs::path& log) {
  const auto state = read_log(log);
  if (!state || state->preferences.written < 0 || state->profiles.written < 0 || state->place.written < 0 ||
      state->warnings.written < 0) {
    std::printf("LOST: the log %s names no finished version\n", log.c_str());
    return 1;
  }

  bool lost = false;
  const WidgetPreferences preferences = load_preferences(preferences_file(folder));
  const Expected& p = state->preferences;
  const bool preferences_ok =
      preferences == preferences_of(p.written) || (p.writing && preferences == preferences_of(*p.writing));
  if (!preferences_ok) {
    std::printf("LOST preferences: loaded %s%s, wanted %s\n", describe(preferences).c_str(),
                preferences == WidgetPreferences{} ? " (the defaults)" : "", p.text().c_str());
    lost = true;
  }
  const ApiKeySettings settings = load_key_settings(key_settings_file(folder));
  const auto version = key_settings_version(settings);
  if (!version || !state->profiles.allows(*version)) {
    std::printf("LOST profile list: loaded %s, wanted %s\n",
                version ? ("version " + std::to_string(*version)).c_str()
                        : (settings.profiles.empty() ? "an empty list" : "a list that is no version"),
                state->profiles.text().c_str());
    lost = true;
  }
  const auto place = load_window_place(place_file(folder));
  const Expected& w = state->place;
  if (!place || !(*place == place_of(w.written) || (w.writing && *place == place_of(*w.writing)))) {
    std::printf("LOST window place: loaded %s, wanted %s\n",
                place ? (std::to_string(place->x) + "," + std::to_string(place->y)).c_str() : "none", w.text().c_str());
    lost = true;
  }
  const RunwayWarnings warnings = load_runway_warnings(warnings_file(folder));
  const Expected& n = state->warnings;
  if (!(warnings == warnings_of(n.written) || (n.writing && warnings == warnings_of(*n.writing)))) {
    std::printf("LOST warnings: loaded %s, wanted %s\n", warnings.empty() ? "none" : warnings.begin()->first.c_str(),
                n.text().c_str());
    lost = true;
  }
  if (lost) return 1;
  // Where the kill landed, as the files show it: no write under way; the main
  // file gone (only its backup holds it, between the two renames); a
  // temporary file left (opened, written or synced, not yet moved); or
  // neither (before the temporary file was opened, or after the commit).
  const char* landed = "between-writes";
  const fs::path* writing = nullptr;
  const fs::path files[] = {preferences_file(folder), key_settings_file(folder), place_file(folder),
                            warnings_file(folder)};
  const Expected* logged[] = {&p, &state->profiles, &state->place, &state->warnings};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    if (logged[i]->writing) writing = &files[i];
  }
  if (writing) {
    const fs::path& file = *writing;
    std::error_code ignored;
    landed = !fs::exists(file, ignored)                  ? "backup-only"
             : fs::exists(temporary_path(file), ignored) ? "temporary-file"
                                                         : "before-open-or-after-commit";
  }
  std::printf("ok %ld %s\n", state->next, landed);
  return 0;
}

// A write that the device or the folder refuses: it must say so, and the
// loaders must still find the version before it.
int refused(const fs::path& folder, long version) {
  bool all_refused = true;
  for (const FileWrite& file : file_writes) {
    if (const Status written = file.write(folder, version); written.ok()) {
      std::printf("NOT REFUSED: the %s write of version %ld succeeded\n", file.name, version);
      all_refused = false;
    } else {
      std::printf("%s write refused: \"%s\"\n", file.name, written.error().c_str());
    }
  }
  const long before = version - 1;
  const bool preferences_kept = load_preferences(preferences_file(folder)) == preferences_of(before);
  const auto kept = key_settings_version(load_key_settings(key_settings_file(folder)));
  const bool settings_kept = kept && *kept == before;
  const bool place_kept = load_window_place(place_file(folder)) == std::optional(place_of(before));
  const bool warnings_kept = load_runway_warnings(warnings_file(folder)) == warnings_of(before);
  const auto told = [](bool intact) { return intact ? "intact" : "LOST"; };
  std::printf("previous version %ld: preferences %s, profile list %s, window place %s, warnings %s\n", before,
              told(preferences_kept), told(settings_kept), told(place_kept), told(warnings_kept));
  return all_refused && preferences_kept && settings_kept && place_kept && warnings_kept ? 0 : 1;
}

// Writes zeros into <folder>/filler until the device says it is full.
int fill(const fs::path& folder) {
  std::FILE* filler = std::fopen((folder / "filler").c_str(), "wb");
  if (!filler) return 1;
  const std::vector<char> block(4096, 0);
  std::size_t written = 0;
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) written += block.size();
  std::fclose(filler);
  std::printf("filled the device with %zu bytes\n", written);
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: velaro_settings_soak write|write-one|check|refused|fill <folder> [n|log]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view mode = argv[1];
  const fs::path folder = argv[2];
  if (mode == "fill") return fill(folder);
  if (argc < 4) return usage();
  if (mode == "check") return check(folder, argv[3]);
  const auto n = number(argv[3]);
  if (!n) return usage();
  if (mode == "write-one") return write_version(folder, *n) ? 0 : 1;
  if (mode == "refused") return *n > 0 ? refused(folder, *n) : usage();
  if (mode == "write") {
    for (long version = *n;; ++version) {
      if (!write_version(folder, version)) return 1;
    }
  }
  return usage();
}
