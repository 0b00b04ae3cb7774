#include "profiles/key_settings.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "profiles/settings_files.hpp"
#include "shell/app_state.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

namespace fs = std::filesystem;

const std::string id_a = "67e55044-10b1-426f-9247-bb680e5fe0c8";
const std::string id_b = "{0b9f6c3e-2d4a-4e8b-9c1d-5f6a7b8c9d0e}";

ApiKeyProfile profile(std::string id, std::string name) { return {std::move(id), std::move(name), "t", std::nullopt}; }

TEST(NormalizeKeySettings, DropsBadAndRepeatedProfiles) {
  struct Case {
    const char* label;
    ApiKeySettings in;
    ApiKeySettings out;
  } cases[] = {
      {"same id twice keeps the first",
       {id_a, {profile(id_a, "one"), profile(id_a, "two")}},
       {id_a, {profile(id_a, "one")}}},
      {"a refused name does not reserve its id",
       {std::nullopt, {profile(id_a, "   "), profile(id_a, "kept")}},
       {std::nullopt, {profile(id_a, "kept")}}},
      {"names are trimmed", {std::nullopt, {profile(id_b, "  Work \t")}}, {std::nullopt, {profile(id_b, "Work")}}},
      {"an id that is not a UUID drops its profile and the active id",
       {"profile-1", {profile("profile-1", "x"), profile(id_b, "y")}},
       {std::nullopt, {profile(id_b, "y")}}},
      {"an active id naming no profile becomes null", {id_b, {profile(id_a, "x")}}, {std::nullopt, {profile(id_a, "x")}}},
      {"ids compare as exact text",
       {std::nullopt, {profile(id_a, "x"), profile("67E55044-10B1-426F-9247-BB680E5FE0C8", "y")}},
       {std::nullopt, {profile(id_a, "x"), profile("67E55044-10B1-426F-9247-BB680E5FE0C8", "y")}}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_key_settings(c.in), c.out) << c.label;
}

class KeySettingsInMemory : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  AppState state{WidgetPreferences{}, folder / "preferences.json", ApiKeySettings{}, folder / "api-key-profiles.json"};
  ApiKeySettings one{id_a, {profile(id_a, "Work")}};

  void break_lock() {
    EXPECT_THROW(state.key_settings.with([](ApiKeySettings&) { throw std::runtime_error("holder failed"); }),
                 std::runtime_error);
  }
};

TEST_F(KeySettingsInMemory, CommitWritesTheFileThenMemory) {
  const auto committed = commit_key_settings(state, one);
  ASSERT_TRUE(committed);
  EXPECT_EQ(*committed, one);
  EXPECT_EQ(*current_key_settings(state), one);
  EXPECT_EQ(load_key_settings(state.key_settings_path), one);
}

TEST_F(KeySettingsInMemory, FailedWriteLeavesMemoryUnchanged) {
  fs::create_directory(temporary_path(state.key_settings_path));
  const auto committed = commit_key_settings(state, one);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), "failed to create temporary settings file");
  EXPECT_EQ(*current_key_settings(state), ApiKeySettings{});
}

TEST_F(KeySettingsInMemory, BrokenLockIsReportedAfterTheFileWasWritten) {
  break_lock();
  const auto current = current_key_settings(state);
  ASSERT_FALSE(current);
  EXPECT_EQ(current.error(), "API Key settings unavailable");

  const auto committed = commit_key_settings(state, one);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), "API Key settings unavailable");
  EXPECT_EQ(load_key_settings(state.key_settings_path), one);
}

}  // namespace
}  // namespace velaro
