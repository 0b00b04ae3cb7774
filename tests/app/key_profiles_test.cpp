/*
 * Runs each operation on the list of API key profiles against a test service and a fake credential
 * store, then the migration of a single legacy key into that list. The checks keep returning to
 * four places that must agree: the list in memory, the settings file, the stored keys and the
 * snapshot cache. Most tests drive an operation to its end with run. The concurrency tests use
 * start, or a second thread, and the hold and release calls to stop an operation at a known step
 * while another one lands. Keys starting with sk-good pass verification here, those starting with
 * sk-refused come back as invalid_key.
 */
#include "app/key_profiles.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/snapshot_commands.hpp"
#include "profiles/settings_files.hpp"
#include "testing/state_fixture.hpp"

namespace velaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KeyProfiles : public testing::StateFixture {
 protected:
  // The loader gives a result around an optional. A store error and a missing entry both become
  // nullopt here, so an empty answer alone does not tell which of the two happened.
  std::optional<std::string> stored_key(const std::string& id) {
    auto key = load_profile_api_key(*credentials, id);
    return key ? *key : std::nullopt;
  }
  // Returns a copy, so a list taken before an operation can be compared with the one after it. The
  // result is dereferenced unchecked, so call it only while the settings can be read.
  ApiKeySettings settings() { return *current_key_settings(*state); }
  // A folder where the temporary file must go makes the next list write fail.
  void make_list_writes_fail() { fs::create_directory(temporary_path(state->key_settings_path)); }
  // Needed before any later step that must write the list: the folder blocks every write until it
  // is gone.
  void let_list_writes_succeed() { fs::remove(temporary_path(state->key_settings_path)); }
};

TEST_F(KeyProfiles, AddVerifiesStoresAndActivates) {
  // Both inputs carry white space on purpose: "  Work  " must be kept as "Work" and "
  // sk-good-first\n" must be stored and sent as "sk-good-first".
  const auto first = run(add_api_key(*state, "  Work  ", " sk-good-first\n"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->snapshot.status, "ok");
  ASSERT_EQ(first->settings.profiles.size(), 1u);
  const auto& made = first->settings.profiles[0];
  EXPECT_EQ(made.name, "Work");
  EXPECT_EQ(first->settings.active_profile_id, made.id);
  // Adding verifies the key, so a new profile starts out verified, with the same time in both
  // fields.
  EXPECT_EQ(made.last_verified_at, made.created_at);
  EXPECT_EQ(stored_key(made.id), "sk-good-first");
  EXPECT_EQ(load_key_settings(state->key_settings_path), first->settings);
  // The line end in the searched text pins the end of the header, so anything sent after the key
  // would make this fail.
  EXPECT_NE(service.server().requests()[0].find("Bearer sk-good-first\r\n"), std::string::npos);

  // Names need not be unique. The second "Work" becomes a profile of its own, told apart by its
  // id, and takes over as the active one.
  const auto second = run(add_api_key(*state, "Work", "sk-good-second"));
  ASSERT_TRUE(second);
  ASSERT_EQ(second->settings.profiles.size(), 2u);
  EXPECT_EQ(second->settings.active_profile_id, second->settings.profiles[1].id);
  // The verification reading is cached for the new profile.
  EXPECT_EQ(run(get_snapshot(*state))->balance, second->snapshot.balance);
  // One request for each add. The get_snapshot call above was answered from the cache, otherwise
  // this would be 3.
  EXPECT_EQ(service.requests(), 2u);
}

TEST_F(KeyProfiles, RefusedKeyChangesNothing) {
  // Seeding puts a profile in place without asking the service, so request counts start at 0
  // afterwards.
  const std::string id = seed_profile("sk-good-seed", true);
  const ApiKeySettings before = settings();
  const std::string file_before = file_text();

  // A refused key is not an error result: the call succeeds and the refusal sits in the snapshot's
  // status. Callers have to look at the status to know whether a profile was added.
  const auto added = run(add_api_key(*state, "New", "sk-refused-key"));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->snapshot.status, "invalid_key");
  EXPECT_EQ(added->settings, before);
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(file_text(), file_before);
  EXPECT_EQ(credentials->items().size(), 1u);
  // The refused reading belongs to a key that was never stored, so it must not end up in the cache
  // of the profile that is still active.
  EXPECT_FALSE(state->snapshot_cache.any_for(id));

  const auto rebound = run(rebind_api_key(*state, id, "sk-refused-key"));
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->snapshot.status, "invalid_key");
  EXPECT_EQ(stored_key(id), "sk-good-seed");
}

TEST_F(KeyProfiles, InputIsCheckedBeforeAnythingElse) {
  const std::string id = seed_profile("sk-good-seed", true);
  // An upper-case id still has the form of a UUID, so it passes the format check and fails only at
  // the lookup. That is why its case below expects "not found" and not "invalid". The cast to
  // unsigned char is needed because toupper is undefined for negative values.
  const std::string upper = [&] {
    std::string s = id;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  // Each message is a function, so the operations run in the loop further down, after the list has
  // been copied. They call error() directly, so a case belongs here only if its operation must
  // fail.
  struct Case {
    const char* label;
    std::function<std::string()> message;
    const char* expected;
  } cases[] = {
      {"add bad name", [&] { return run(add_api_key(*state, " \t ", "sk-good-key")).error(); },
       "API Key name is invalid."},
      {"add bad key", [&] { return run(add_api_key(*state, "n", "short")).error(); }, "API Key format is invalid."},
      {"connect bad key", [&] { return run(connect_api_key(*state, "sk good")).error(); },
       "API Key format is invalid."},
      {"activate no uuid", [&] { return run(activate_api_key(*state, "profile-1")).error(); },
       "API Key profile is invalid."},
      {"activate upper case", [&] { return run(activate_api_key(*state, upper)).error(); },
       "API Key profile was not found."},
      {"rebind no uuid", [&] { return run(rebind_api_key(*state, "x", "sk-good-key")).error(); },
       "API Key profile is invalid."},
      {"rebind bad key", [&] { return run(rebind_api_key(*state, id, "bad")).error(); }, "API Key format is invalid."},
      {"rename no uuid", [&] { return run(rename_api_key_profile(*state, "x", "n")).error(); },
       "API Key profile is invalid."},
      {"rename bad name", [&] { return run(rename_api_key_profile(*state, id, std::string(41, 'a'))).error(); },
       "API Key name is invalid."},
      {"rename unknown", [&] { return run(rename_api_key_profile(*state, new_uuid(), "n")).error(); },
       "API Key profile was not found."},
      {"remove no uuid", [&] { return run(remove_api_key(*state, "x")).error(); }, "API Key profile is invalid."},
      {"remove unknown", [&] { return run(remove_api_key(*state, new_uuid())).error(); },
       "API Key profile was not found."},
  };
  const ApiKeySettings before = settings();
  for (const auto& c : cases) EXPECT_EQ(c.message(), c.expected) << c.label;
  EXPECT_EQ(settings(), before);
  // Bad input and unknown ids must be turned away before a request is sent.
  EXPECT_EQ(service.requests(), 0u);
}

TEST_F(KeyProfiles, ActivateVerifiesTheStoredKey) {
  const std::string a = seed_profile("sk-good-a", true);
  const std::string b = seed_profile("sk-good-b", false);
  // Activation sends the stored key for verification first. Only the activated profile gets a
  // verification time; the seeded one at index 0 stays without.
  const auto activated = run(activate_api_key(*state, b));
  ASSERT_TRUE(activated);
  EXPECT_EQ(activated->settings.active_profile_id, b);
  EXPECT_TRUE(activated->settings.profiles[1].last_verified_at);
  EXPECT_FALSE(activated->settings.profiles[0].last_verified_at);
  EXPECT_TRUE(state->snapshot_cache.fresh_for(b));

  // A profile whose stored key is refused stays in the list but does not become active, so b keeps
  // its place.
  const std::string broken = seed_profile("sk-refused-b", false);
  const auto refused = run(activate_api_key(*state, broken));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->snapshot.status, "invalid_key");
  EXPECT_EQ(settings().active_profile_id, b);

  // Takes the key away behind the list's back, leaving a profile without an entry. Rebind is
  // refused as well, although it brings a new key: it replaces an existing entry and does not
  // create a missing one.
  ASSERT_EQ(credentials->remove(credential_service, profile_account(a)), DeleteOutcome::deleted);
  EXPECT_EQ(run(activate_api_key(*state, a)).error(), "API Key credential is unavailable.");
  EXPECT_EQ(run(rebind_api_key(*state, a, "sk-good-new")).error(), "API Key credential is unavailable.");
}

TEST_F(KeyProfiles, RebindOfAnInactiveProfileLeavesTheCacheAloneAndTellsItsReading) {
  const std::string active = seed_profile("sk-good-a", true);
  const std::string other = seed_profile("sk-good-b", false);
  const auto cached = run(get_snapshot(*state));
  // What the spending history hears.
  std::mutex mutex;
  std::vector<std::pair<std::string, BalanceSnapshot>> heard;
  // Added after the first reading was taken, so only the rebind's reading can arrive. The callback
  // may run on another thread than the test, hence the mutex here and around the checks.
  const auto listening = state->readings.add([&](const std::string& id, const BalanceSnapshot& reading) {
    std::lock_guard lock(mutex);
    heard.emplace_back(id, reading);
  });
  const auto rebound = run(rebind_api_key(*state, other, "sk-good-new"));
  ASSERT_TRUE(rebound);
  EXPECT_EQ(stored_key(other), "sk-good-new");
  EXPECT_TRUE(rebound->settings.profiles[1].last_verified_at);
  EXPECT_EQ(rebound->settings.active_profile_id, active);
  // The rebind verified a key of another profile. Its reading goes to the listeners under that
  // profile's id, while the active profile's cached reading must stay the very same.
  EXPECT_EQ(state->snapshot_cache.fresh_for(active), *cached);
  std::lock_guard lock(mutex);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, other);
  EXPECT_EQ(heard[0].second, rebound->snapshot);
}

TEST_F(KeyProfiles, RemoveAndDeactivate) {
  const std::string a = seed_profile("sk-good-a", true);
  const std::string b = seed_profile("sk-good-b", false);
  // Fills the cache explicitly, so that the later check for an empty cache proves the removal
  // cleared it.
  cache_snapshot(*state, a, *run(get_snapshot(*state)));

  const auto removed_other = run(remove_api_key(*state, b));
  ASSERT_TRUE(removed_other);
  EXPECT_EQ(removed_other->active_profile_id, a);
  EXPECT_TRUE(state->snapshot_cache.any_for(a));
  EXPECT_FALSE(stored_key(b));

  const auto removed_active = run(remove_api_key(*state, a));
  ASSERT_TRUE(removed_active);
  // Removing the last profile, which was also the active one, must leave a list equal to a new
  // one, with no active id left behind.
  EXPECT_EQ(*removed_active, ApiKeySettings{});
  EXPECT_FALSE(state->snapshot_cache.any_for(a));
  EXPECT_TRUE(credentials->items().empty());

  // Deactivating with nothing active still writes the file and clears the cache.
  cache_snapshot(*state, "someone", BalanceSnapshot{});
  // The removals above have already written this file. Without deleting it, the check for its
  // existence would pass even if disconnect wrote nothing.
  fs::remove(state->key_settings_path);
  ASSERT_TRUE(run(disconnect_api_key(*state)));
  EXPECT_TRUE(fs::exists(state->key_settings_path));
  EXPECT_FALSE(state->snapshot_cache.any_for("someone"));
}

// The panel's label follows the active profile: each operation that changes
// it tells the listener once, with the new one or none; the others stay quiet.
TEST_F(KeyProfiles, EachChangeOfTheActiveProfileIsTold) {
  std::vector<std::optional<std::string>> told;
  state->on_active_profile = [&](const std::optional<std::string>& id) { told.push_back(id); };
  // Compares what was told since the previous call and then clears it, so each step answers only
  // for its own notifications and an empty list means silence.
  const auto tells = [&](const char* step, std::vector<std::optional<std::string>> expected) {
    EXPECT_EQ(told, expected) << step;
    told.clear();
  };

  const std::string a = run(add_api_key(*state, "A", "sk-good-a"))->settings.active_profile_id.value_or("");
  tells("add makes the new profile active", {a});
  const std::string b = run(add_api_key(*state, "B", "sk-good-b"))->settings.active_profile_id.value_or("");
  tells("a second add moves to it", {b});
  ASSERT_TRUE(run(activate_api_key(*state, a)));
  tells("activate", {a});
  ASSERT_TRUE(run(activate_api_key(*state, a)));
  tells("activating the active profile again", {});
  ASSERT_TRUE(run(rename_api_key_profile(*state, a, "Renamed")));
  ASSERT_TRUE(run(rebind_api_key(*state, a, "sk-good-a2")));
  tells("rename and rebind", {});
  ASSERT_TRUE(run(add_api_key(*state, "Refused", "sk-refused-key")));
  tells("a refused key", {});

  // Removal commits the list without the profile before it deletes the key. When the deletion
  // fails the old state is committed again, so the listener hears two changes: none, then a.
  credentials->remove_fails = true;
  EXPECT_FALSE(run(remove_api_key(*state, a)));
  tells("a removal undone puts the profile back", {std::nullopt, a});
  credentials->remove_fails = false;
  ASSERT_TRUE(run(remove_api_key(*state, b)));
  tells("removing another profile", {});
  ASSERT_TRUE(run(remove_api_key(*state, a)));
  tells("removing the active profile", {std::nullopt});

  // No profile is left at this point, so making c active is a real change and is told once.
  const std::string c = seed_profile("sk-good-c", true);
  tells("a profile made active at start-up", {c});
  ASSERT_TRUE(run(disconnect_api_key(*state)));
  tells("disconnect", {std::nullopt});
  ASSERT_TRUE(run(deactivate_api_key(*state)));
  tells("nothing active to deactivate", {});

  // The listener may be told only after the list has been written. Told earlier, the panel would
  // show c as active although the activation failed.
  make_list_writes_fail();
  EXPECT_FALSE(run(activate_api_key(*state, c)));
  tells("an activation that could not be written", {});
}

TEST_F(KeyProfiles, RenameKeepsEverythingElse) {
  const std::string a = seed_profile("sk-good-a", true, "Same");
  const std::string b = seed_profile("sk-good-b", false, "Other");
  // The new name is trimmed to "Same", which a already has, and is accepted. Rename returns the
  // settings themselves, unlike add, activate and rebind, which return them together with a
  // snapshot.
  const auto renamed = run(rename_api_key_profile(*state, b, "  Same "));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->profiles[1].name, "Same");
  EXPECT_EQ(renamed->active_profile_id, a);
  EXPECT_EQ(load_key_settings(state->key_settings_path), *renamed);
}

// Each failure after the verification must leave list, file, keys and cache
// exactly as they were (or as the undo rules say).
TEST_F(KeyProfiles, FailuresAfterVerificationAreUndone) {
  const std::string a = seed_profile("sk-good-a", true);
  const std::string b = seed_profile("sk-good-b", false);
  // A recognisable failure reading, so that any reading from a verification that replaced it would
  // show up in the comparison.
  cache_snapshot(*state, a, BalanceSnapshot::failure("unavailable", "cached", service_day()));
  const ApiKeySettings list = settings();
  const std::string file = file_text();
  const auto keys = credentials->items();
  const auto cached = state->snapshot_cache.any_for(a);

  // Compares the file as text, so even a rewrite with a different time or layout counts as a
  // change. Use it only for steps that must not have written the list.
  const auto expect_untouched = [&](const char* label) {
    EXPECT_EQ(settings(), list) << label;
    EXPECT_EQ(file_text(), file) << label;
    EXPECT_EQ(credentials->items(), keys) << label;
    EXPECT_EQ(state->snapshot_cache.any_for(a), cached) << label;
  };

  // The key passes verification and then cannot be stored. Storing comes before the commit of the
  // list, so nothing has been written yet when this fails.
  credentials->write_fails = true;
  EXPECT_EQ(run(add_api_key(*state, "New", "sk-good-new")).error(),
            "Failed to save API Key in system credential storage.");
  expect_untouched("add: storing fails");
  EXPECT_EQ(run(rebind_api_key(*state, b, "sk-good-new")).error(),
            "Failed to save API Key in system credential storage.");
  expect_untouched("rebind: storing fails");
  credentials->write_fails = false;

  // Now storing works and the commit fails, so add and rebind have a changed credential store to
  // put right: add deletes the entry it made, rebind writes the old key back.
  make_list_writes_fail();
  EXPECT_EQ(run(add_api_key(*state, "New", "sk-good-new")).error(), "failed to create temporary settings file");
  expect_untouched("add: commit fails, new entry deleted again");
  EXPECT_EQ(run(activate_api_key(*state, b)).error(), "failed to create temporary settings file");
  expect_untouched("activate: commit fails");
  EXPECT_EQ(run(rebind_api_key(*state, b, "sk-good-new")).error(), "failed to create temporary settings file");
  expect_untouched("rebind: commit fails, old key written back");
  // Removal commits first and deletes the key afterwards, so a failed commit must leave the key in
  // the store.
  EXPECT_EQ(run(remove_api_key(*state, a)).error(), "failed to create temporary settings file");
  expect_untouched("remove: commit fails");
  EXPECT_EQ(run(deactivate_api_key(*state)).error(), "failed to create temporary settings file");
  expect_untouched("deactivate: commit fails");
  EXPECT_EQ(run(rename_api_key_profile(*state, a, "Renamed")).error(), "failed to create temporary settings file");
  expect_untouched("rename: commit fails");
  let_list_writes_succeed();

  // The commit succeeds and the deletion fails, so the list is written twice. The file is
  // therefore checked by what it loads to and not by its text.
  credentials->remove_fails = true;
  EXPECT_EQ(run(remove_api_key(*state, a)).error(), "Failed to remove API Key from system credential storage.");
  EXPECT_EQ(settings(), list) << "remove: delete fails, old list committed again";
  EXPECT_EQ(load_key_settings(state->key_settings_path), list);
  EXPECT_EQ(credentials->items(), keys);
  EXPECT_EQ(state->snapshot_cache.any_for(a), cached);
  credentials->remove_fails = false;

  // Here the store cannot be reached at all, which has its own message, different from a failed
  // write or a failed removal. The activation stops with b still inactive.
  credentials->entry_fails = true;
  EXPECT_EQ(run(activate_api_key(*state, b)).error(), "System credential storage is unavailable.");
  expect_untouched("activate: store unavailable");
}

TEST_F(KeyProfiles, BrokenSettingsLockFailsEveryOperation) {
  const std::string a = seed_profile("sk-good-a", true);
  // An exception thrown while the settings are held passes through to the caller and leaves them
  // unusable from then on. Seed first: every later operation must report the error instead of
  // working on a list that may be half changed.
  EXPECT_THROW(state->key_settings.with([](auto&) { throw std::runtime_error("x"); }), std::runtime_error);
  const char* const message = "API Key settings unavailable";
  EXPECT_EQ(list_api_key_profiles(*state).error(), message);
  EXPECT_EQ(run(add_api_key(*state, "n", "sk-good-new")).error(), message);
  EXPECT_EQ(run(activate_api_key(*state, a)).error(), message);
  EXPECT_EQ(run(rename_api_key_profile(*state, a, "n")).error(), message);
  EXPECT_EQ(run(remove_api_key(*state, a)).error(), message);
  EXPECT_EQ(run(deactivate_api_key(*state)).error(), message);
}

TEST_F(KeyProfiles, AddWaitsForARunningRefresh) {
  seed_profile("sk-good-a", true);
  // Keeps the refresh's request unanswered, so it is certain to be still running when the add
  // starts.
  service.hold_answers();
  // Shared because both the callback and the test need the promise, and a promise cannot be
  // copied.
  auto promise = std::make_shared<std::promise<Result<BalanceSnapshot>>>();
  runtime.spawn<Result<BalanceSnapshot>>(refresh_snapshot(*state),
                                         [promise](auto r) { promise->set_value(std::move(*r)); });
  ASSERT_TRUE(service.wait_for_requests(1));

  // run waits for the result, so the add needs a thread of its own while the test still holds the
  // answers.
  auto added = std::async(std::launch::async, [&] { return run(add_api_key(*state, "New", "sk-good-new")); });
  // Gives the add time to send a request if it did not wait. On a slow machine the pause may miss
  // such a mistake, but it cannot make a correct add fail.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(service.requests(), 1u);
  service.release_answers();
  EXPECT_TRUE(added.get());
  EXPECT_TRUE(promise->get_future().get());
  // One request for the refresh and one for the add, with no more than one open at a time.
  EXPECT_EQ(service.requests(), 2u);
  EXPECT_EQ(service.most_in_flight(), 1);
}

TEST_F(KeyProfiles, KeysNeverReachFilesOrStandardError) {
  ::testing::internal::CaptureStderr();
  // Every key in this test contains the word "secret", so a single search finds any of them, whole
  // or in part around that word.
  const auto a = run(add_api_key(*state, "A", "sk-good-secret-aaaa"));
  ASSERT_TRUE(a);
  const std::string id = a->settings.profiles[0].id;
  ASSERT_TRUE(run(rebind_api_key(*state, id, "sk-good-secret-bbbb")));
  ASSERT_TRUE(run(connect_api_key(*state, "sk-good-secret-cccc")));
  ASSERT_TRUE(run(activate_api_key(*state, id)));
  ASSERT_TRUE(run(rename_api_key_profile(*state, id, "B")));
  // Takes the path where a key was accepted but the list cannot be written, since an error message
  // could carry the key too.
  make_list_writes_fail();
  (void)run(add_api_key(*state, "C", "sk-good-secret-dddd"));
  let_list_writes_succeed();
  const std::string err = ::testing::internal::GetCapturedStderr();

  // Walks the whole test folder and not just the settings file, so temporary files left behind are
  // searched as well.
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string text = testing::read_text(entry.path());
    EXPECT_EQ(text.find("secret"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(err.find("secret"), std::string::npos);
}

// Changes of the list that land while an operation verifies a key, or while
// it stores one, are kept: each operation commits onto the list as it is then.
TEST_F(KeyProfiles, ChangesLandingDuringAnActivationAreKept) {
  const std::string a = seed_profile("sk-good-a", true, "A");
  const std::string b = seed_profile("sk-good-b", false, "B");
  service.hold_answers();
  auto activating = start(activate_api_key(*state, b));
  // Once the request has arrived, the activation is waiting for its verification and has not
  // committed anything.
  ASSERT_TRUE(service.wait_for_requests(1));

  // The tray's deactivation and a rename never wait behind the verification.
  ASSERT_TRUE(run(deactivate_api_key(*state)));
  ASSERT_TRUE(run(rename_api_key_profile(*state, a, "A renamed")));
  EXPECT_EQ(settings().active_profile_id, std::nullopt);

  service.release_answers();
  const auto activated = activating.get();
  ASSERT_TRUE(activated) << activated.error();
  // The activation commits last, so b is active in spite of the deactivation. The new name
  // survives because the commit changes the list as it is now and not a copy read before the
  // request.
  EXPECT_EQ(activated->settings.active_profile_id, b);
  EXPECT_EQ(activated->settings.profiles[0].name, "A renamed");
  EXPECT_EQ(settings(), activated->settings);
  EXPECT_EQ(load_key_settings(state->key_settings_path), activated->settings);
  EXPECT_EQ(run(get_snapshot(*state))->balance, activated->snapshot.balance);
}

TEST_F(KeyProfiles, ARenameBetweenAddsReadAndCommitIsKept) {
  const std::string a = seed_profile("sk-good-a", true, "A");
  // Stops the add inside the credential store, later than holding the service's answers would: the
  // key is already verified and only the commit is left.
  credentials->hold_writes();
  auto adding = start(add_api_key(*state, "New", "sk-good-new"));
  // The add has verified the key and read the list; it is storing the key.
  ASSERT_TRUE(credentials->wait_for_writes(1));
  ASSERT_TRUE(run(rename_api_key_profile(*state, a, "A renamed")));
  credentials->release_writes();

  const auto added = adding.get();
  ASSERT_TRUE(added) << added.error();
  // The new profile is appended to the renamed list. Committing the copy read before storing would
  // bring the name "A" back.
  ASSERT_EQ(added->settings.profiles.size(), 2u);
  EXPECT_EQ(added->settings.profiles[0].name, "A renamed");
  EXPECT_EQ(added->settings.profiles[1].name, "New");
  EXPECT_EQ(settings(), added->settings);
  EXPECT_EQ(load_key_settings(state->key_settings_path), added->settings);
}

// A rename does not wait for a removal: when it lands while the removal
// deletes the key, and the deletion fails, the profile comes back in its
// place and the rename stays.
TEST_F(KeyProfiles, RemovalUndoKeepsChangesThatLandedMeanwhile) {
  const std::string a = seed_profile("sk-good-a", true, "A");
  const std::string b = seed_profile("sk-good-b", false, "B");
  // Both switches are needed: the hold opens the gap in which the rename lands, and the failure
  // then starts the undo.
  credentials->remove_fails = true;
  credentials->hold_removes();
  auto removing = start(remove_api_key(*state, a));
  ASSERT_TRUE(credentials->wait_for_removes(1));
  const auto renamed = run(rename_api_key_profile(*state, b, "B renamed"));
  ASSERT_TRUE(renamed) << renamed.error();
  // Seeing one profile proves that the removal committed its shorter list before it touched the
  // key, so the rename worked on a list without a.
  ASSERT_EQ(renamed->profiles.size(), 1u) << "the removal had not taken the profile out yet";
  credentials->release_removes();

  const auto removed = removing.get();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "Failed to remove API Key from system credential storage.");
  const ApiKeySettings back = settings();
  ASSERT_EQ(back.profiles.size(), 2u);
  // The profile returns to index 0, where it was, and is not appended after b.
  EXPECT_EQ(back.profiles[0].id, a);
  EXPECT_EQ(back.profiles[0].name, "A");
  EXPECT_EQ(back.profiles[1].id, b);
  EXPECT_EQ(back.profiles[1].name, "B renamed") << "the undo took back the rename";
  // Nobody chose another active profile or deactivated in the meantime, so a gets its active place
  // back as well.
  EXPECT_EQ(back.active_profile_id, a);
  EXPECT_EQ(load_key_settings(state->key_settings_path), back);
}

// The tray's deactivation does not wait for a removal: when it lands while
// the removal deletes the key, and the deletion fails, the profile comes back
// inactive, as the user last chose.
TEST_F(KeyProfiles, AnUndoneRemovalKeepsADeactivationThatLandedMeanwhile) {
  const std::string a = seed_profile("sk-good-a", true, "A");
  credentials->remove_fails = true;
  credentials->hold_removes();
  auto removing = start(remove_api_key(*state, a));
  ASSERT_TRUE(credentials->wait_for_removes(1));
  // The removal has already cleared the active id, so this deactivation leaves the value as it is.
  // The undo must still notice it: judging only by an empty active id, it would make a active
  // again.
  ASSERT_TRUE(run(deactivate_api_key(*state)));
  credentials->release_removes();

  ASSERT_FALSE(removing.get());
  const ApiKeySettings back = settings();
  ASSERT_EQ(back.profiles.size(), 1u);
  EXPECT_EQ(back.profiles[0].id, a);
  EXPECT_EQ(back.active_profile_id, std::nullopt) << "the undo made the deactivated profile active again";
  EXPECT_EQ(load_key_settings(state->key_settings_path), back);
}

// A refresh asked for while a rebind of the active profile verifies its new
// key waits for the rebind and then sends the key that is stored by then.
TEST_F(KeyProfiles, ARefreshQueuedBehindARebindSendsTheNewKey) {
  const std::string a = seed_profile("sk-good-old", true, "A");
  service.hold_answers();
  // While the answers are held the old key is still the stored one. A refresh that read its key
  // when it was asked for, and not when its turn came, would pick up "sk-good-old".
  auto rebinding = start(rebind_api_key(*state, a, "sk-good-new"));
  ASSERT_TRUE(service.wait_for_requests(1));
  auto refreshing = start(refresh_snapshot(*state));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(service.requests(), 1u);  // queued behind the rebind

  service.release_answers();
  ASSERT_TRUE(rebinding.get());
  ASSERT_TRUE(refreshing.get());
  // Requests are kept in the order they arrived: index 0 is the rebind's verification, index 1 the
  // refresh that waited for it.
  const auto requests = service.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("Bearer sk-good-new\r\n"), std::string::npos) << requests[1];
}

// Tests the migration on a list of its own, separate from the one in state. The list is both input
// and output: one that already has profiles stops the migration, and a successful move fills it.
class LegacyMigration : public KeyProfiles {
 protected:
  ApiKeySettings loaded;
  Status migrate() { return migrate_legacy_api_key(*credentials, state->key_settings_path, loaded); }
  void put_legacy(const std::string& key) { ASSERT_TRUE(credentials->write(credential_service, legacy_account, key)); }
  // Looks for the literal name of the entry instead of building it from the constants, so a change
  // to either constant, which would lose touch with keys already stored, makes a test fail.
  bool legacy_present() { return credentials->items().contains("app.velaro.balance-float/api-key"); }
};

TEST_F(LegacyMigration, MovesATrimmedKeyIntoAFirstProfile) {
  put_legacy("  sk-legacy-key-1234\n");
  ASSERT_TRUE(migrate());
  ASSERT_EQ(loaded.profiles.size(), 1u);
  const auto& profile = loaded.profiles[0];
  EXPECT_EQ(profile.name, "默认 Key");
  EXPECT_EQ(loaded.active_profile_id, profile.id);
  // The migration checks only the form of the key and sends no request, so the profile is active
  // but not yet verified.
  EXPECT_FALSE(profile.last_verified_at);
  EXPECT_EQ(stored_key(profile.id), "sk-legacy-key-1234");
  EXPECT_FALSE(legacy_present());
  EXPECT_EQ(load_key_settings(state->key_settings_path), loaded);
  EXPECT_EQ(service.requests(), 0u);
}

TEST_F(LegacyMigration, LeavesAnExistingListAndNoLegacyAlone) {
  // Having no legacy key counts as success, and no settings file is created for it.
  EXPECT_TRUE(migrate());
  EXPECT_EQ(loaded, ApiKeySettings{});
  EXPECT_FALSE(fs::exists(state->key_settings_path));

  put_legacy("sk-legacy-key-1234");
  // One profile is enough to stop the migration. The legacy entry then stays where it is,
  // untouched.
  loaded.profiles.push_back({new_uuid(), "Kept", "t", std::nullopt});
  const ApiKeySettings before = loaded;
  EXPECT_TRUE(migrate());
  EXPECT_EQ(loaded, before);
  EXPECT_TRUE(legacy_present());
}

TEST_F(LegacyMigration, FailuresLeaveEverythingAsItWas) {
  // A legacy key of the wrong form is reported and kept in the store, not dropped.
  put_legacy("short");
  EXPECT_EQ(migrate().error(), "API Key format is invalid.");
  EXPECT_EQ(loaded, ApiKeySettings{});
  EXPECT_EQ(credentials->items().size(), 1u);

  // Overwrites the entry from the first part, so the store still holds one entry.
  put_legacy("sk-legacy-key-1234");
  make_list_writes_fail();
  EXPECT_EQ(migrate().error(), "failed to create temporary settings file");
  // The list passed in may change only once the file is written, otherwise memory would hold a
  // profile that is not on disk.
  EXPECT_EQ(loaded, ApiKeySettings{});
  EXPECT_EQ(credentials->items().size(), 1u);  // the new entry was removed again
  EXPECT_TRUE(legacy_present());
  let_list_writes_succeed();

  credentials->entry_fails = true;
  EXPECT_EQ(migrate().error(), "System credential storage is unavailable.");
}

TEST_F(LegacyMigration, FailedCleanupIsReportedButCountsAsDone) {
  put_legacy("sk-legacy-key-1234");
  // The legacy entry is deleted last, when the new key and the list are already saved. A failure
  // there must not fail the migration, and the filled list keeps a later run from importing the
  // key again.
  credentials->remove_fails = true;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(migrate());
  // Compares everything written to standard error, so the message must stand alone, without the
  // key or further details.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "legacy credential cleanup failed\n");
  EXPECT_EQ(loaded.profiles.size(), 1u);
}

}  // namespace
}  // namespace velaro
