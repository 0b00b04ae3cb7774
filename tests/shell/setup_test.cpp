/*
 * Tests how the shell resolves its folders, loads settings from them and defers a legacy key
 * migration. The folder tests pass the XDG and home values in as arguments and work under a
 * TempFolder, so each case can choose them freely. The loading tests hand what load_settings
 * returns to build_app_state, with fake credentials in place of a real store, and check the
 * state's copies.
 */
#include "shell/setup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <asio/system_executor.hpp>

#include "testing/fake_credentials.hpp"
#include "testing/run_task.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::TempFolder;

TEST(ConfigFolder, FollowsTheBaseDirectoryRules) {
  TempFolder home;
  const std::string h = home.path().string();
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> expected;  // none: resolving fails
  };
  // The configuration folder and the data folder (the spending history) follow
  // the same rules, each with its own variable and default under home.
  using Resolve =
      Result<std::filesystem::path> (*)(const std::optional<std::string>&, const std::optional<std::string>&);
  // The list needs tuples of one type, so both functions are given as the same Resolve pointer.
  for (const auto& [kind, resolve, under_home] : {std::tuple{"config", Resolve{resolve_config_folder}, "/.config"},
                                                  std::tuple{"data", Resolve{resolve_data_folder}, "/.local/share"}}) {
    const std::string fallback = h + under_home + "/app.velaro.balance-float";
    // An xdg value counts only when it is absolute; unset, empty and relative values all lead to
    // the fallback, which needs an absolute home. For config the fallback is /.config under home,
    // for data /.local/share.
    const Case cases[] = {
        {"xdg wins", h + "/xdg", h, h + "/xdg/app.velaro.balance-float"},
        {"unset xdg falls back to home", std::nullopt, h, fallback},
        {"empty xdg falls back to home", std::string(), h, fallback},
        {"relative xdg is ignored", std::string("relative/folder"), h, fallback},
        {"no home and no xdg", std::nullopt, std::nullopt, std::nullopt},
        {"relative home", std::nullopt, std::string("home"), std::nullopt},
    };
    for (const Case& c : cases) {
      const auto folder = resolve(c.xdg, c.home);
      EXPECT_EQ(folder.ok(), c.expected.has_value()) << kind << ": " << c.name;
      if (folder.ok() && c.expected) {
        EXPECT_EQ(folder->string(), *c.expected) << kind << ": " << c.name;
      }
    }
  }
}

TEST(ConfigFolder, APathThatIsAFileCannotBeTheFolder) {
  TempFolder home;
  std::filesystem::create_directories(home / "xdg");
  // The temporary stream closes at the end of this statement, so the file exists on disk before
  // resolving starts.
  std::ofstream(home / "xdg" / "app.velaro.balance-float") << "not a folder";
  const auto folder = resolve_config_folder((home / "xdg").string(), home.path().string());
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.error().find("is not a folder"), std::string::npos) << folder.error();
}

TEST(ConfigFolder, ResolvingCreatesNothing) {
  TempFolder home;
  ASSERT_TRUE(resolve_config_folder(std::nullopt, home.path().string()).ok());
  EXPECT_FALSE(std::filesystem::exists(home / ".config"));
}

TEST(LoadSettings, NoFilesGiveDefaultsAndWriteNothing) {
  TempFolder folder;
  auto credentials = std::make_shared<testing::FakeCredentials>();
  // Nothing creates the config folder before this call, so loading must treat a missing folder
  // like missing files.
  LoadedSettings loaded = load_settings(folder / "config");
  EXPECT_EQ(loaded.preferences, WidgetPreferences{});
  EXPECT_TRUE(loaded.key_settings.profiles.empty());
  EXPECT_FALSE(loaded.key_settings.active_profile_id.has_value());
  EXPECT_EQ(loaded.preferences_path, folder / "config" / "preferences.json");
  EXPECT_EQ(loaded.key_settings_path, folder / "config" / "api-key-profiles.json");
  EXPECT_FALSE(std::filesystem::exists(folder / "config"));

  // loaded is moved from here, so its own checks have to come first.
  auto state = build_app_state(std::move(loaded), nullptr, credentials, asio::system_executor());
  EXPECT_EQ(state->preferences_path, folder / "config" / "preferences.json");
  EXPECT_EQ(*state->preferences.copy(), WidgetPreferences{});
}

TEST(LoadSettings, AnUnreadableCredentialStoreDefersTheLegacyMigration) {
  TempFolder folder;
  auto credentials = std::make_shared<testing::FakeCredentials>();
  credentials->read_fails = true;
  // Declared before state, which is given its executor, so that the runtime is destroyed after it.
  AsyncRuntime runtime(1, 1);
  auto state = build_app_state(load_settings(folder.path()), nullptr, credentials, runtime.blocking());
  ::testing::internal::CaptureStderr();
  const Status migrated = testing::run_task(runtime, migrate_legacy_key(*state));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "legacy API Key migration deferred\n");
  // Deferring counts as a failed Status, and no profile is added.
  EXPECT_FALSE(migrated);
  EXPECT_TRUE(state->key_settings.copy()->profiles.empty());
}

}  // namespace
}  // namespace velaro
