// The key-profile operations end to end on the real Secret Service (run inside
// scripts/with-test-session.sh) and the loopback HTTPS service.

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/key_profiles.hpp"
#include "app/snapshot_commands.hpp"
#include "platform/linux/session/secret_service_backend.hpp"
#include "profiles/settings_files.hpp"
#include "testing/state_fixture.hpp"

namespace velaro {
namespace {

class KeyProfilesOnKeyring : public testing::StateFixture {
 protected:
  // Skipping here keeps the test body from running, so the state is never used unmade.
  void SetUp() override {
    if (!std::getenv("VELARO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/with-test-session.sh";
    // The state shares this keyring object, so the tests can look at entries directly, past the
    // operations they check.
    state = make_state(keyring);
  }
  std::shared_ptr<SecretServiceBackend> keyring = std::make_shared<SecretServiceBackend>();

  ReadOutcome stored(const std::string& id) { return keyring->read(credential_service, profile_account(id)); }
};

// Takes one profile through its whole life, comparing the keyring with the settings file: the key
// belongs in the first, the id in the second.
TEST_F(KeyProfilesOnKeyring, AddRebindActivateRemove) {
  // The key is given with blanks and a newline around it, and is expected to be stored without
  // them.
  const auto added = run(add_api_key(*state, " Work ", " sk-good-keyring-1\n"));
  ASSERT_TRUE(added) << added.error();
  const std::string id = added->settings.profiles.at(0).id;
  EXPECT_EQ(std::get<std::string>(stored(id)), "sk-good-keyring-1");
  const std::string file = file_text();
  EXPECT_NE(file.find(id), std::string::npos);
  EXPECT_EQ(file.find("sk-good"), std::string::npos);

  ASSERT_TRUE(run(rebind_api_key(*state, id, "sk-good-keyring-2")));
  EXPECT_EQ(std::get<std::string>(stored(id)), "sk-good-keyring-2");
  EXPECT_EQ(compact_json(*run(get_connection_state(*state))), R"({"connected":true,"activeProfileId":")" + id + "\"}");

  // Disconnecting first leaves it to the activation to make the profile active again. No key is
  // passed to it, so the one in the last request came from the keyring.
  ASSERT_TRUE(run(disconnect_api_key(*state)));
  const auto activated = run(activate_api_key(*state, id));
  ASSERT_TRUE(activated);
  EXPECT_EQ(activated->settings.active_profile_id, id);
  // The line end in the pattern rules out a longer key that merely begins the same way.
  EXPECT_NE(service.server().requests().back().find("Bearer sk-good-keyring-2\r\n"), std::string::npos);

  ASSERT_TRUE(run(remove_api_key(*state, id)));
  EXPECT_TRUE(std::holds_alternative<NoSuchEntry>(stored(id)));
  // Removing the last profile leaves settings equal to fresh ones.
  EXPECT_EQ(load_key_settings(state->key_settings_path), ApiKeySettings{});
}

TEST_F(KeyProfilesOnKeyring, LegacyKeyMigratesIntoTheKeyring) {
  // Stored with blanks and a newline, which the migration is expected to trim.
  ASSERT_TRUE(keyring->write(credential_service, legacy_account, "  sk-legacy-keyring\n"));
  ApiKeySettings loaded;
  ASSERT_TRUE(migrate_legacy_api_key(*keyring, state->key_settings_path, loaded));
  ASSERT_EQ(loaded.profiles.size(), 1u);
  EXPECT_EQ(std::get<std::string>(stored(loaded.profiles[0].id)), "sk-legacy-keyring");
  // The key is moved, not copied: the old entry is gone once the profile has its own.
  EXPECT_TRUE(std::holds_alternative<NoSuchEntry>(keyring->read(credential_service, legacy_account)));
  // The migrated profile is usable and can be removed again like any other.
  ASSERT_TRUE(commit_key_settings(*state, loaded));
  EXPECT_EQ(run(get_snapshot(*state))->status, "invalid_key");  // the stand-in service refuses legacy keys
  ASSERT_TRUE(run(remove_api_key(*state, loaded.profiles[0].id)));
  EXPECT_TRUE(std::holds_alternative<NoSuchEntry>(stored(loaded.profiles[0].id)));
}

}  // namespace
}  // namespace velaro
