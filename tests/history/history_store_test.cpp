#include "history/history_store.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "history_testing.hpp"
#include "testing/run_task.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::day;
using testing::query_file;
using testing::reading_at;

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
  std::filesystem::path file = folder / "history.sqlite3";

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
  EXPECT_EQ(query_file(file, sql).rfind("error", 0), std::string::npos) << sql;
}

TEST_F(HistoryStoreTest, AFileThatCannotServeIsSetAsideWithOneLineAndANewOneTakesTheNextReading) {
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
         ASSERT_TRUE(HistoryDatabase::open(file, nullptr));
         make_database(file, "CREATE TRIGGER refuse BEFORE INSERT ON readings BEGIN SELECT RAISE(ABORT, 'no'); END");
       },
       "another program's tables"},
      {"a file format newer than this SQLite writes",
       [&] {
         make_database(file, "PRAGMA user_version = 0");  // a header, no table
         std::string bytes = testing::read_text(file);
         bytes[18] = 3;  // the format version a writer needs
         testing::write_text(file, bytes);
       },
       "it can only be read"},
      {"a negative schema version", [&] { make_database(file, "PRAGMA user_version = -248"); },
       "schema version -248 is none"},
      {"a newer schema version", [&] { make_database(file, "PRAGMA user_version = 7"); }, "newer version (schema 7)"},
  };
  int case_number = 0;
  for (const auto& c : cases) {
    // A folder of its own: the last case's connection may still be closing
    // on the blocking pool, and its close touches its own file's companions.
    file = folder / ("case-" + std::to_string(++case_number)) / "history.sqlite3";
    std::filesystem::create_directories(file.parent_path());
    c.make();
    const std::string bytes_before = testing::read_text(file);

    ::testing::internal::CaptureStderr();
    {
      HistoryStore store(file, runtime.blocking());
      store.record("a", reading_at("2025-03-03T02:00:00Z", 10, {{day("2025-03-03"), 1.0}}));
      const auto history = testing::run_task(runtime, store.balance_history("a"));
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
    EXPECT_EQ(query_file(file, "SELECT count(*) FROM readings"), "1") << c.label;
  }
}

TEST_F(HistoryStoreTest, AStoreWithoutAUsableFolderDropsReadingsAndAnswersEmpty) {
  // The store's folder is a file: nothing can be made there.
  testing::write_text(folder / "blocked", "");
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
    tellers.emplace_back([&, i] {
      const std::string profile = "p" + std::to_string(i);
      store.record(profile, reading_at("2025-03-03T02:00:00Z", i, {{day("2025-03-03"), 1.0}}));
    });
  }
  for (auto& teller : tellers) teller.join();
  store.forget_profile("p0");
  const auto balances = testing::run_task(runtime, store.profile_balances());
  EXPECT_EQ(balances.balances.size(), 3u);
  EXPECT_FALSE(balances.balances.contains("p0"));
  EXPECT_EQ(balances.balances.at("p3").balance, 3.0);
}

}  // namespace
}  // namespace velaro
