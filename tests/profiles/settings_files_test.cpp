/*
 * Exercises saving and loading of settings files on real temporary folders. A save writes the new
 * text to a .tmp companion, moves the current file to .bak, then moves the .tmp into place; when a
 * step fails, its message is returned and the previous content stays at, or returns to, the
 * target. A load tries the file, then the backup, then defaults, and normalizes what it read.
 * Tests that watch for the recovery line capture stderr around the load.
 */
#include "profiles/settings_files.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// The two values differ in every field, so a stale result cannot pass for a new one. Both use
// supported languages, which lets them survive the normalization done on load unchanged.
const WidgetPreferences first{true, false, true, "en"};
const WidgetPreferences second{false, true, false, "zh-CN"};

class SettingsFiles : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialized in declaration order, and the paths below
  // are built from it.
  TempFolder folder;
  fs::path file = folder / "preferences.json";
  fs::path tmp = folder / "preferences.json.tmp";
  fs::path bak = folder / "preferences.json.bak";
};

// The suffix is added after .json, which stays in the name.
TEST_F(SettingsFiles, CompanionNamesReplaceTheFinalExtension) {
  EXPECT_EQ(temporary_path("/c/api-key-profiles.json"), "/c/api-key-profiles.json.tmp");
  EXPECT_EQ(backup_path("/c/preferences.json"), "/c/preferences.json.bak");
}

// The parent folders "a" and "b" do not exist yet, so the save has to create them.
TEST_F(SettingsFiles, FirstWriteMakesNoBackupAndSecondKeepsTheFirst) {
  const fs::path nested = folder / "a" / "b" / "preferences.json";
  ASSERT_TRUE(persist_preferences(nested, first));
  EXPECT_EQ(read_text(nested), pretty_json(first));
  EXPECT_FALSE(fs::exists(backup_path(nested)));
  EXPECT_FALSE(fs::exists(temporary_path(nested)));

  ASSERT_TRUE(persist_preferences(nested, second));
  EXPECT_EQ(read_text(nested), pretty_json(second));
  EXPECT_EQ(read_text(backup_path(nested)), pretty_json(first));
}

// Without a current file there is nothing to move to .bak, so a backup already there is neither
// overwritten nor removed.
TEST_F(SettingsFiles, FirstWriteLeavesAnOldBackupAlone) {
  write_text(bak, "old backup");
  ASSERT_TRUE(persist_preferences(file, first));
  EXPECT_EQ(read_text(bak), "old backup");
}

TEST_F(SettingsFiles, WritesTheExactPrettyForm) {
  ASSERT_TRUE(persist_preferences(file, first));
  EXPECT_EQ(read_text(file),
            "{\n  \"locked\": true,\n  \"alwaysOnTop\": false,\n  \"stayExpanded\": true,\n  \"language\": \"en\"\n}");
}

// Each case builds a real file layout that makes one step of the write fail.
struct FailureCase {
  const char* label;
  void (*arrange)(const fs::path& folder);
  const char* path;
  const char* message;
  bool had_previous;  // a good preferences.json existed before
};

// The layouts are in the order of the steps they block. Opening /dev/full succeeds and only
// writing to it fails, so that case gets past the creation of the temporary file and stops at the
// write.
const FailureCase failures[] = {
    {"a file where the folder should be", [](const fs::path& f) { write_text(f / "blocker", "x"); },
     "blocker/preferences.json", "failed to create settings directory", false},
    {"a folder where the temporary file should be",
     [](const fs::path& f) { fs::create_directory(f / "preferences.json.tmp"); }, "preferences.json",
     "failed to create temporary settings file", true},
    {"a temporary file that leads to a full device",
     [](const fs::path& f) { fs::create_symlink("/dev/full", f / "preferences.json.tmp"); }, "preferences.json",
     "failed to write settings", true},
    {"a full folder where the backup should be",
     [](const fs::path& f) {
       fs::create_directory(f / "preferences.json.bak");
       // The file inside matters: a folder with content can be neither replaced by a rename nor
       // deleted by a plain remove.
       write_text(f / "preferences.json.bak" / "inside", "x");
     },
     "preferences.json", "failed to back up settings", true},
};

TEST_F(SettingsFiles, EachFailedStepReportsItsMessageAndKeepsThePreviousContent) {
  for (const auto& c : failures) {
    // Each case gets its own folder, so one blocked layout cannot affect the next.
    TempFolder place;
    const fs::path target = place / c.path;
    // The earlier content has to be saved before the layout is arranged, or the obstacle could
    // stop this save as well.
    if (c.had_previous) {
      ASSERT_TRUE(persist_preferences(target, first)) << c.label;
    }
    c.arrange(place.path());

    const auto written = persist_preferences(target, second);
    ASSERT_FALSE(written) << c.label;
    EXPECT_EQ(written.error(), c.message) << c.label;
    if (c.had_previous) {
      // Reading the raw file shows that the target itself is intact; the load below could also be
      // answered from a backup.
      EXPECT_EQ(read_text(target), pretty_json(first)) << c.label;
      EXPECT_EQ(load_preferences(target), first) << c.label;
    }
  }
}

TEST_F(SettingsFiles, UnserialisableValueIsRefusedBeforeAnyFileIsTouched) {
  // The byte 0xFF never occurs in valid UTF-8, so this value can be built in memory but not turned
  // into JSON text.
  OrderedJson bad = {{"name", "\xFF"}};
  const auto written = persist_json(file, bad);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "failed to serialize settings");
  EXPECT_FALSE(fs::exists(tmp));
}

// Moving the finished file into place cannot be made to fail by a file layout
// alone, so this step's rename is replaced.
RenameFile failing_commit(const fs::path& temporary) {
  // Fails only the rename whose source is the temporary file, so moving the backup out and back
  // still happens for real. The path is captured by value because the returned function outlives
  // this call.
  return [temporary](const char* from, const char* to) {
    if (temporary == from) {
      // The caller builds its message from errno, so a bare -1 would leave the reason
      // undetermined.
      errno = EXDEV;
      return -1;
    }
    return rename_file(from, to);
  };
}

// The backup is moved back, not copied, which is why .bak is gone afterwards.
TEST_F(SettingsFiles, FailedCommitPutsTheBackupBack) {
  ASSERT_TRUE(persist_preferences(file, first));
  const auto written = persist_json(file, json_of(second), failing_commit(tmp));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::string("failed to commit settings: ") + std::strerror(EXDEV));
  EXPECT_EQ(read_text(file), pretty_json(first));
  EXPECT_EQ(read_text(tmp), pretty_json(second));  // left for the next write to truncate
  EXPECT_FALSE(fs::exists(bak));
}

// There was no current file, yet the restore step still uses the .bak it finds, so the target ends
// up with the older content.
TEST_F(SettingsFiles, FailedFirstCommitBringsBackAnOlderBackup) {
  write_text(bak, pretty_json(first));
  const auto written = persist_json(file, json_of(second), failing_commit(tmp));
  ASSERT_FALSE(written);
  EXPECT_EQ(read_text(file), pretty_json(first));
}

// Capturing starts on construction and ends in text(), so create it before the load under test and
// call text() once, afterwards.
class CapturedStderr {
 public:
  CapturedStderr() { ::testing::internal::CaptureStderr(); }
  std::string text() { return ::testing::internal::GetCapturedStderr(); }
};

TEST_F(SettingsFiles, LoadingWithNothingOnDiskGivesDefaultsAndCreatesNothing) {
  const fs::path missing = folder / "not-yet" / "preferences.json";
  CapturedStderr err;
  EXPECT_EQ(load_preferences(missing), WidgetPreferences{});
  EXPECT_EQ(load_key_settings(folder / "not-yet" / "api-key-profiles.json"), ApiKeySettings{});
  EXPECT_EQ(err.text(), "");
  EXPECT_FALSE(fs::exists(folder / "not-yet"));
}

TEST_F(SettingsFiles, LoadingFallsBackToTheBackupWithOneLine) {
  write_text(file, "{\"locked\": tru");
  write_text(bak, pretty_json(first));
  CapturedStderr err;
  EXPECT_EQ(load_preferences(file), first);
  EXPECT_EQ(err.text(), "preferences recovered from backup\n");
  EXPECT_EQ(read_text(file), "{\"locked\": tru");  // not repaired until the next write

  // This save moves the damaged file over the good backup, so from here on the new file is the
  // readable copy.
  ASSERT_TRUE(persist_preferences(file, second));
  EXPECT_EQ(read_text(bak), "{\"locked\": tru");
}

// "{}" is valid JSON but lacks the required locked key, and the backup is refused for its
// byte-order mark. The recovery line is printed only when a backup was really used.
TEST_F(SettingsFiles, LoadingWithBothDamagedGivesDefaultsSilently) {
  write_text(file, "{}");
  write_text(bak, "\xEF\xBB\xBF{\"locked\":true}");
  CapturedStderr err;
  EXPECT_EQ(load_preferences(file), WidgetPreferences{});
  EXPECT_EQ(err.text(), "");
}

TEST_F(SettingsFiles, LoadedPreferencesAreNormalized) {
  write_text(file, R"({"locked":true,"language":"de"})");
  EXPECT_EQ(load_preferences(file), (WidgetPreferences{true, true, false, "zh-CN"}));
}

// Text from the backup gets the same normalization as the main file: the name is trimmed, and the
// active id stays because it names a surviving profile.
TEST_F(SettingsFiles, KeySettingsFallBackAndAreNormalized) {
  const fs::path list = folder / "api-key-profiles.json";
  write_text(list, "not json");
  write_text(backup_path(list), R"({"activeProfileId":"67e55044-10b1-426f-9247-bb680e5fe0c8","profiles":[
      {"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","name":"  Work  ","createdAt":"t"}]})");
  CapturedStderr err;
  const auto loaded = load_key_settings(list);
  EXPECT_EQ(err.text(), "api key settings recovered from backup\n");
  // Stops the test here when the list is empty, since the next line indexes it.
  ASSERT_EQ(loaded.profiles.size(), 1u);
  EXPECT_EQ(loaded.profiles[0].name, "Work");
  EXPECT_EQ(loaded.active_profile_id, "67e55044-10b1-426f-9247-bb680e5fe0c8");
}

}  // namespace
}  // namespace velaro
