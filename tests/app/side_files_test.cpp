// The program's two side files (the window's place and the warnings given)
// are read like the settings files: a main file that is missing or that a
// crash or a full disk left unreadable gives way to its backup.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/notification_state_file.hpp"
#include "app/window_place_file.hpp"
#include "profiles/settings_files.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::TempFolder;

// One side file: a record written whole, and what loading finds, as text
// for the failure messages.
struct SideFile {
  const char* name;
  std::function<void(const std::filesystem::path&, int version)> write_version;
  std::function<std::string(const std::filesystem::path&)> load;
  std::string version_text(int version) const {
    TempFolder scratch;
    write_version(scratch / name, version);
    return load(scratch / name);
  }
};

const SideFile side_files[] = {
    {window_place_file_name,
     [](const std::filesystem::path& file, int version) {
       save_window_place(file, {version, -version});
     },
     [](const std::filesystem::path& file) {
       const auto place = load_window_place(file);
       return place ? std::to_string(place->x) + "," + std::to_string(place->y) : std::string("none");
     }},
    {notification_state_file_name,
     [](const std::filesystem::path& file, int version) {
       ASSERT_TRUE(save_runway_warnings(file, {{"profile-" + std::to_string(version), 3}}));
     },
     [](const std::filesystem::path& file) {
       std::string text;
       for (const auto& [profile, mark] : load_runway_warnings(file))
         text += profile + "=" + std::to_string(mark) + " ";
       return text.empty() ? std::string("none") : text;
     }},
};

TEST(SideFiles, AMainFileThatCannotBeReadGivesWayToItsBackup) {
  const struct {
    const char* what;
    std::optional<std::string> main;  // none: no main file
  } damaged[] = {
      {"missing", std::nullopt},       {"empty", ""}, {"cut short", "{\n  \"x\": 1"}, {"no object", "[1, 2]"},
      {"garbage", "\x01\x02not json"},
  };
  for (const SideFile& side : side_files) {
    for (const auto& main : damaged) {
      TempFolder folder;
      const auto file = folder / side.name;
      side.write_version(file, 1);
      side.write_version(file, 2);  // version 1 is now the backup
      if (main.main) {
        testing::write_text(file, *main.main);
      } else {
        std::filesystem::remove(file);
      }
      EXPECT_EQ(side.load(file), side.version_text(1)) << side.name << " with a main file " << main.what;
    }
  }
}

TEST(SideFiles, AReadableMainFileWinsAndNothingGivesNone) {
  for (const SideFile& side : side_files) {
    TempFolder folder;
    const auto file = folder / side.name;
    EXPECT_EQ(side.load(file), "none") << side.name;
    side.write_version(file, 1);
    side.write_version(file, 2);
    EXPECT_EQ(side.load(file), side.version_text(2)) << side.name;
    testing::write_text(backup_path(file), "{");
    testing::write_text(file, "{");
    EXPECT_EQ(side.load(file), "none") << side.name << " with both damaged";
  }
}

}  // namespace
}  // namespace velaro
