/*
 * Runs the history store against files it cannot simply open: damaged, foreign, newer, or on a
 * filesystem that is full or read-only. A test records readings, then runs a query to its end on
 * the fixture's runtime; the query is answered after the writes asked before it, so no other wait
 * is needed. Table cases point the fixture's file at a folder of their own and compare its bytes
 * before and after. What the store says is counted too, from stderr when it is given no callback
 * and from a collecting callback otherwise.
 */
#include "history/history_store.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "history_testing.hpp"
#include "testing/run_task.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::day;
using testing::query_file;
using testing::reading_at;

// Counts only what a newline ends: "a\nb" gives just "a", and "a\n\n" gives "a" and an empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  AsyncRuntime runtime{2, 4};
  testing::TempFolder folder;
  // Built from the folder, so it must be declared after it. The table tests point it elsewhere for
  // each case, and the helpers and lambdas that use it follow.
  std::filesystem::path file = folder / "history.sqlite3";

  // Looks beside the current value of the file, so a case sees its own set-aside files and not
  // those of an earlier case. The folder must exist, or the iterator throws.
  std::vector<std::filesystem::path> set_aside_files() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
      if (entry.path().filename().string().starts_with("history.sqlite3.damaged-")) found.push_back(entry.path());
    }
    return found;
  }
};

// Fills a SQLite file by hand, as another program (or a newer version) would.
void make_database(const std::filesystem::path& file, const std::string& sql) {
  // The helper reports failure as text beginning with "error", so the search is held to position
  // 0. It runs a single statement, which is why callers with two make two calls.
  EXPECT_EQ(query_file(file, sql).rfind("error", 0), std::string::npos) << sql;
}

// Each case must end the same way: the old bytes under another name, one line giving the reason
// and that name, and a fresh file holding just the new reading.
TEST_F(HistoryStoreTest, ADamagedFileIsSetAsideWithOneLineAndANewOneTakesTheNextReading) {
  struct Case {
    const char* label;
    std::function<void()> make;
    const char* why;
  } cases[] = {
      {"garbage bytes", [&] { testing::write_text(file, std::string(4096, '\x5a') + "garbage"); },
       "not an SQLite database"},
      {"another program's tables", [&] { make_database(file, "CREATE TABLE notes (id INTEGER, text TEXT)"); },
       "another program's tables"},
      {"this schema's version over tables of another shape",
       [&] {
         make_database(file, "CREATE TABLE readings (x)");
         make_database(file, "PRAGMA user_version = 1");
       },
       "another program's tables"},
      {"this program's tables with another program's trigger on them",
       [&] {
         // The opened database is a temporary, closed at the end of this statement, so its tables
         // are in place before the trigger is added. A failure here leaves the lambda, not the
         // whole test.
         ASSERT_TRUE(HistoryDatabase::open(file, nullptr));
         // The trigger aborts an insert into a table that otherwise has the right shape, so
         // checking the tables alone would let in a file that refuses every reading.
         make_database(file, "CREATE TRIGGER refuse BEFORE INSERT ON readings BEGIN SELECT RAISE(ABORT, 'no'); END");
       },
       "another program's tables"},
      {"a negative schema version", [&] { make_database(file, "PRAGMA user_version = -248"); },
       "schema version -248 is none"},
  };
  int case_number = 0;
  for (const auto& c : cases) {
    // A folder of its own: the last case's connection may still be closing
    // on the blocking pool, and its close touches its own file's companions.
    file = folder / ("case-" + std::to_string(++case_number)) / "history.sqlite3";
    std::filesystem::create_directories(file.parent_path());
    // The lambdas capture the fixture by reference, so they write to the path just set for this
    // case, whose folder has to exist by now.
    c.make();
    const std::string bytes_before = testing::read_text(file);

    ::testing::internal::CaptureStderr();
    {
      // No callback is passed, so the line goes to stderr. The block ends the store before the
      // capture is read, so a line told while it shuts down would be counted as well.
      HistoryStore store(file, runtime.blocking());
      store.record("a", reading_at("2025-03-03T02:00:00Z", 10, {{day("2025-03-03"), 1.0}}));
      const auto history = testing::run_task(runtime, store.balance_history("a"));
      // Stops the test on a wrong size, since back() on an empty list is undefined.
      ASSERT_EQ(history.days.size(), 30u) << c.label;
      EXPECT_EQ(history.days.back().balance, 10.0) << c.label;
    }
    const auto lines = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 1u) << c.label;
    EXPECT_NE(lines[0].find(c.why), std::string::npos) << c.label << ": " << lines[0];

    const auto aside = set_aside_files();
    ASSERT_EQ(aside.size(), 1u) << c.label;
    EXPECT_NE(lines[0].find(aside[0].string()), std::string::npos) << lines[0];
    EXPECT_EQ(testing::read_text(aside[0]), bytes_before) << c.label << ": the set-aside file keeps its bytes";
    // One row means the new file took the reading and nothing was carried over from the old one.
    EXPECT_EQ(query_file(file, "SELECT count(*) FROM readings"), "1") << c.label;
  }
}

// What the store tells, from its writer's strand.
struct ToldLines {
  // Guards the lines, which the store adds from another thread while the test reads them.
  std::mutex mutex;
  std::vector<std::string> lines;

  // The callback keeps a pointer to this object, so it must outlive the store; tests declare it
  // first, and it is then destroyed last.
  HistoryDatabase::Tell tell() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  // Gives a copy made under the lock, so a test can look at it while the store is still running.
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// One store lives through the whole case: three readings fail, the filesystem recovers, and the
// fourth is kept without the store being made again.
TEST_F(HistoryStoreTest, AFileThatCannotBeUsedForNowIsKeptToldOnceAndTriedAgainAtTheNextReading) {
  struct Case {
    const char* label;
    // Both steps return false when the filesystem could not be changed, which stops the test
    // before it checks a state that was never reached.
    std::function<bool(testing::SmallFilesystem&)> take_away;
    std::function<bool(testing::SmallFilesystem&)> give_back;
    const char* why;
  } cases[] = {
      // Opening a history in write-ahead mode makes its shared-memory file
      // first, as at a login with the disk or the quota full.
      {"a full filesystem", [](auto& fs) { return fs.fill(); },
       [](auto& fs) {
         fs.make_room();
         return true;
       },
       "disk I/O error"},
      {"a read-only filesystem", [](auto& fs) { return fs.set_read_only(true); },
       [](auto& fs) { return fs.set_read_only(false); }, "unable to open database file"},
  };
  int case_number = 0;
  for (const auto& c : cases) {
    // Declared before the store in the loop body, so the store is gone before the filesystem is
    // unmounted.
    testing::SmallFilesystem small(folder / ("case-" + std::to_string(++case_number)), 512 * 1024);
    if (!small.mounted()) GTEST_SKIP() << small.why();
    file = small.path() / "history.sqlite3";
    {
      // Seeds one earlier day. The block closes this connection before the bytes are read, so they
      // are the settled file that the later comparison needs.
      auto db = HistoryDatabase::open(file, nullptr);
      ASSERT_TRUE(db);
      ASSERT_TRUE((*db)->record("a", *rows_of_reading(reading_at("2025-03-02T02:00:00Z", 12, {}, "2025-03-02"), {})));
    }
    const std::string bytes_before = testing::read_text(file);
    ASSERT_TRUE(c.take_away(small)) << c.label;

    ToldLines told;
    HistoryStore store(file, runtime.blocking(), told.tell());
    // The query after each reading waits for that attempt to finish, so three separate failures
    // stand behind the single line expected below.
    for (const char* time : {"2025-03-03T02:00:00Z", "2025-03-03T03:00:00Z", "2025-03-03T04:00:00Z"}) {
      store.record("a", reading_at(time, 10, {{day("2025-03-03"), 1.0}}));
      EXPECT_TRUE(testing::run_task(runtime, store.balance_history("a")).days.empty()) << c.label;
    }
    const auto lines = told.all();
    ASSERT_EQ(lines.size(), 1u) << c.label << ": told once, not at every reading";
    EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("kept"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
    EXPECT_TRUE(set_aside_files().empty()) << c.label;
    EXPECT_TRUE(testing::read_text(file) == bytes_before) << c.label << ": the file keeps its bytes";

    ASSERT_TRUE(c.give_back(small)) << c.label;
    store.record("a", reading_at("2025-03-03T05:00:00Z", 9, {{day("2025-03-03"), 1.5}}));
    const auto history = testing::run_task(runtime, store.balance_history("a"));
    ASSERT_EQ(history.days.size(), 30u) << c.label;
    // The 30 days end with 3 March at index 29, so index 28 is 2 March, with the 12 seeded before
    // the trouble began.
    EXPECT_EQ(history.days[28].balance, 12.0) << c.label << ": the earlier history is all there";
    EXPECT_EQ(history.days[29].balance, 9.0) << c.label << ": the next reading after is kept";
    // Still one line: recovering adds none.
    EXPECT_EQ(told.all().size(), 1u) << c.label;
  }
}

// Unlike a damaged file, a newer one is neither renamed nor replaced: readings are dropped, both
// queries answer empty, and one line covers all the attempts.
TEST_F(HistoryStoreTest, AFileOfANewerVersionIsLeftAsItIsWithOneLine) {
  struct Case {
    const char* label;
    std::function<void()> make;
    const char* why;
  } cases[] = {
      {"a newer schema version", [&] { make_database(file, "PRAGMA user_version = 7"); }, "newer version (schema 7)"},
      {"a file format newer than this SQLite writes",
       [&] {
         make_database(file, "PRAGMA user_version = 0");  // a header, no table
         std::string bytes = testing::read_text(file);
         bytes[18] = 3;  // the format version a writer needs
         testing::write_text(file, bytes);
       },
       "newer version of SQLite"},
  };
  int case_number = 0;
  for (const auto& c : cases) {
    file = folder / ("case-" + std::to_string(++case_number)) / "history.sqlite3";
    std::filesystem::create_directories(file.parent_path());
    c.make();
    const std::string bytes_before = testing::read_text(file);

    ToldLines told;
    {
      HistoryStore store(file, runtime.blocking(), told.tell());
      for (const char* time : {"2025-03-03T02:00:00Z", "2025-03-03T03:00:00Z"}) {
        store.record("a", reading_at(time, 10, {{day("2025-03-03"), 1.0}}));
        EXPECT_TRUE(testing::run_task(runtime, store.balance_history("a")).days.empty()) << c.label;
        EXPECT_TRUE(testing::run_task(runtime, store.profile_balances()).balances.empty()) << c.label;
      }
    }
    const auto lines = told.all();
    ASSERT_EQ(lines.size(), 1u) << c.label;
    EXPECT_NE(lines[0].find(c.why), std::string::npos) << c.label << ": " << lines[0];
    EXPECT_NE(lines[0].find("left as it is"), std::string::npos) << lines[0];
    EXPECT_TRUE(set_aside_files().empty()) << c.label;
    EXPECT_TRUE(testing::read_text(file) == bytes_before) << c.label << ": the file keeps its bytes";
  }
}

TEST_F(HistoryStoreTest, AStoreWithoutAUsableFolderDropsReadingsAndAnswersEmpty) {
  // The store's folder is a file: nothing can be made there.
  testing::write_text(folder / "blocked", "");
  // A path below a regular file cannot be created even by root, whom folder permissions would not
  // stop.
  HistoryStore store(folder / "blocked/history.sqlite3", runtime.blocking());
  store.record("a", reading_at("2025-03-03T02:00:00Z", 10, {}));
  EXPECT_TRUE(testing::run_task(runtime, store.balance_history("a")).days.empty());
  EXPECT_TRUE(testing::run_task(runtime, store.profile_balances()).balances.empty());
}

TEST_F(HistoryStoreTest, WritesAndReadsRunInTheOrderAsked) {
  HistoryStore store(file, runtime.blocking());
  // Readings told from several threads at once, as the fetching tasks do.
  std::vector<std::thread> tellers;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop changes it while the threads run; the store
    // can be captured by reference because they are joined before it goes.
    tellers.emplace_back([&, i] {
      const std::string profile = "p" + std::to_string(i);
      store.record(profile, reading_at("2025-03-03T02:00:00Z", i, {{day("2025-03-03"), 1.0}}));
    });
  }
  // The four records may arrive in any order, but all are asked before the profile is forgotten.
  // Without the join, p0 could be recorded after that and come back.
  for (auto& teller : tellers) teller.join();
  store.forget_profile("p0");
  const auto balances = testing::run_task(runtime, store.profile_balances());
  // Four profiles less p0 leaves three, and p3 still has the balance its own thread gave it.
  EXPECT_EQ(balances.balances.size(), 3u);
  EXPECT_FALSE(balances.balances.contains("p0"));
  EXPECT_EQ(balances.balances.at("p3").balance, 3.0);
}

}  // namespace
}  // namespace velaro
