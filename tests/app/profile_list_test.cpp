/*
 * Checks how the list of API Key profiles is read, committed and changed, with real files in a
 * temporary folder. A commit writes the settings file first and memory second, so a failed write
 * leaves memory as it was, while a broken memory lock is reported with the file already changed. A
 * change whose callback fails writes nothing, and changes made at the same time must not overwrite
 * one another.
 */
#include "app/profile_list.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>

#include "app/app_state.hpp"
#include "profiles/settings_files.hpp"
#include "support/uuid.hpp"
#include "testing/run_task.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

namespace fs = std::filesystem;
using testing::run_task;

const std::string id_a = "67e55044-10b1-426f-9247-bb680e5fe0c8";

ApiKeyProfile profile(std::string id, std::string name) { return {std::move(id), std::move(name), "t", std::nullopt}; }

class ProfileList : public ::testing::Test {
 protected:
  // The runtime and the folder come before the state, which is built from both; members are
  // destroyed in reverse order, so the state goes first.
  AsyncRuntime runtime{2, 4};
  testing::TempFolder folder;
  AppState state{WidgetPreferences{},
                 folder / "preferences.json",
                 ApiKeySettings{},
                 folder / "api-key-profiles.json",
                 nullptr,
                 nullptr,
                 runtime.blocking()};
  ApiKeySettings one{id_a, {profile(id_a, "Work")}};

  // An exception that leaves the callback breaks the holder: later reads and commits report an
  // error instead of using a list that may be half changed.
  void break_lock() {
    EXPECT_THROW(state.key_settings.with([](ApiKeySettings&) { throw std::runtime_error("holder failed"); }),
                 std::runtime_error);
  }
  // Runs one change to its end and returns its result. The id is made and the name copied before
  // the task starts, so the callback holds no reference to the caller's string.
  Result<ApiKeySettings> append(const std::string& name) {
    return run_task(runtime, change_key_settings(state, [id = new_uuid(), name](ApiKeySettings& list) {
                      list.profiles.push_back(profile(id, name));
                      return done();
                    }));
  }
};

TEST_F(ProfileList, CommitWritesTheFileThenMemory) {
  const auto committed = commit_key_settings(state, one);
  ASSERT_TRUE(committed);
  EXPECT_EQ(*committed, one);
  EXPECT_EQ(*current_key_settings(state), one);
  EXPECT_EQ(load_key_settings(state.key_settings_path), one);
}

TEST_F(ProfileList, FailedWriteLeavesMemoryUnchanged) {
  // A directory in the place of the temporary file makes creating that file fail.
  fs::create_directory(temporary_path(state.key_settings_path));
  const auto committed = commit_key_settings(state, one);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), "failed to create temporary settings file");
  EXPECT_EQ(*current_key_settings(state), ApiKeySettings{});

  // The same failure must come through change_key_settings, with memory again untouched.
  const auto changed = append("Other");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "failed to create temporary settings file");
  EXPECT_EQ(*current_key_settings(state), ApiKeySettings{});
}

TEST_F(ProfileList, BrokenLockIsReportedAfterTheFileWasWritten) {
  break_lock();
  const auto current = current_key_settings(state);
  ASSERT_FALSE(current);
  EXPECT_EQ(current.error(), "API Key settings unavailable");

  const auto committed = commit_key_settings(state, one);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), "API Key settings unavailable");
  // The caller gets an error although the file already holds the new list.
  EXPECT_EQ(load_key_settings(state.key_settings_path), one);
}

TEST_F(ProfileList, ARefusedChangeWritesNothing) {
  ASSERT_TRUE(commit_key_settings(state, one));
  const auto before = fs::last_write_time(state.key_settings_path);
  const auto refused =
      run_task(runtime, change_key_settings(state, [](ApiKeySettings&) -> Status { return fail("refused."); }));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused.");
  EXPECT_EQ(fs::last_write_time(state.key_settings_path), before);
  // The first commit had no older file to back up, so a backup here would show a second write even
  // if file times were too coarse to tell.
  EXPECT_FALSE(fs::exists(backup_path(state.key_settings_path)));
}

// Changes from several threads at once (the tray on the event-loop thread,
// commands on the workers) each land on the list as it is when they run: none
// is lost, and the file ends holding what memory holds.
TEST_F(ProfileList, ChangesFromSeveralThreadsAtOnceAreAllKept) {
  constexpr int threads = 3;
  constexpr int changes_per_thread = 15;
  std::latch start(threads);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&, t] {
      // Lets the threads go together, so that their changes can overlap.
      start.arrive_and_wait();
      for (int i = 0; i < changes_per_thread; ++i) {
        if (!append("w" + std::to_string(t) + "-" + std::to_string(i))) ++failures;
      }
    });
  }
  for (auto& writer : writers) writer.join();

  EXPECT_EQ(failures.load(), 0);
  const ApiKeySettings in_memory = *current_key_settings(state);
  // 3 threads with 15 changes each must leave 45 profiles; a lost change would leave fewer.
  EXPECT_EQ(in_memory.profiles.size(), std::size_t{threads * changes_per_thread});
  EXPECT_EQ(load_key_settings(state.key_settings_path), in_memory);
}

}  // namespace
}  // namespace velaro
