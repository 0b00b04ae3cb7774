/*
 * Runs HistoryDatabase against real SQLite files, from opening through recording to reading back.
 * An answer goes through rows_of_reading and, if that gives rows, into record; the outcome is read
 * through days_of, last_balances and profiles, or by plain SQL that bypasses the class. Balances
 * sit in the readings table and costs in daily_costs, and days_of brings the two together by day.
 * The HistoryFile fixture supplies the folder and gathers the lines the database reports.
 */
#include "history/history_database.hpp"

#include <gtest/gtest.h>

#include <map>

#include "history_testing.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::day;
using testing::query_file;
using testing::reading_at;

// Googletest builds a new fixture object for each test, so no rows carry over from one test to the
// next. The callback given to a database points into this object; the databases are local to the
// test bodies and so are gone before it is.
class HistoryFile : public ::testing::Test {
 protected:
  // Has to stay above file, whose initialiser uses it: members are set up in the order of their
  // declaration.
  testing::TempFolder folder;
  // The data folder does not exist at first, so opening for writing has to create it.
  std::filesystem::path file = folder / "data/history.sqlite3";
  std::vector<std::string> told;

  // Marks the test as failed and returns null when opening fails. ASSERT_TRUE cannot be used in a
  // function that returns a value, so callers assert on the pointer themselves.
  std::unique_ptr<HistoryDatabase> open() {
    auto opened = HistoryDatabase::open(file, [this](std::string_view line) { told.emplace_back(line); });
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    return opened ? std::move(*opened) : nullptr;
  }

  // Counts rows of readings, not of daily_costs, and gives the number as text. The default
  // condition 1 is true for every row.
  std::string count(const std::string& where = "1") {
    return query_file(file, "SELECT count(*) FROM readings WHERE " + where);
  }
};

// A case records its steps in the order listed, which in the cases below is also the order of
// their times.
struct Step {
  const char* profile;
  BalanceSnapshot snapshot;
};

// On one service day, a reading less than a minute after the previous one takes its place:
// 02:00:00 and 02:00:59.999 are 59,999 ms apart and leave one row, 02:00:00 and 02:01:00 are
// 60,000 ms apart and leave two. 15:59:50 and 16:00:10 are just 20 seconds apart but lie on two
// service days, so both stay. An answer rewrites the costs of the days it lists and no others:
// 2025-03-02 keeps 1.0 when the second answer lists 2025-03-03 alone.
TEST_F(HistoryFile, ReadingsAndDaysLandAsTheAnswersSay) {
  const std::vector<DailyCost> two_days{{day("2025-03-02"), 1.0}, {day("2025-03-03"), 0.5}};
  struct Case {
    const char* label;
    std::vector<Step> steps;
    // A profile given with an empty vector, as after the failed reading, still has to read back
    // without an error.
    std::map<std::string, std::vector<StoredDay>> expected;
    const char* readings;  // rows kept in all
  } cases[] = {
      {"a later figure for the same day replaces the earlier one",
       {{"a", reading_at("2025-03-03T02:00:00Z", 10, two_days)},
        {"a", reading_at("2025-03-03T04:00:00Z", 9, {{day("2025-03-03"), 0.8}})}},
       {{"a", {{day("2025-03-02"), 1.0, std::nullopt, std::nullopt}, {day("2025-03-03"), 0.8, 9.0, "USD"}}}},
       "2"},
      {"another profile's rows stay as they were",
       {{"a", reading_at("2025-03-03T02:00:00Z", 10, two_days)},
        {"b", reading_at("2025-03-03T03:00:00Z", 50, {{day("2025-03-03"), 7.0}}, "2025-03-03", "EUR")}},
       {{"a", {{day("2025-03-02"), 1.0, std::nullopt, std::nullopt}, {day("2025-03-03"), 0.5, 10.0, "USD"}}},
        {"b", {{day("2025-03-03"), 7.0, 50.0, "EUR"}}}},
       "2"},
      {"readings less than a minute apart: the later one stays",
       {{"a", reading_at("2025-03-03T02:00:00Z", 10, two_days)},
        {"a", reading_at("2025-03-03T02:00:59.999Z", 9, two_days)}},
       {{"a", {{day("2025-03-02"), 1.0, std::nullopt, std::nullopt}, {day("2025-03-03"), 0.5, 9.0, "USD"}}}},
       "1"},
      {"readings a minute apart both stay",
       {{"a", reading_at("2025-03-03T02:00:00Z", 10, two_days)},
        {"a", reading_at("2025-03-03T02:01:00Z", 9, two_days)}},
       {{"a", {{day("2025-03-02"), 1.0, std::nullopt, std::nullopt}, {day("2025-03-03"), 0.5, 9.0, "USD"}}}},
       "2"},
      {"close readings on two service days both stay: each day keeps its last balance",
       {{"a", reading_at("2025-03-03T15:59:50Z", 10, two_days)},
        {"a",
         reading_at("2025-03-03T16:00:10Z", 9, {{day("2025-03-03"), 0.6}, {day("2025-03-04"), 0.0}}, "2025-03-04")}},
       {{"a",
         {{day("2025-03-02"), 1.0, std::nullopt, std::nullopt},
          {day("2025-03-03"), 0.6, 10.0, "USD"},
          {day("2025-03-04"), 0.0, 9.0, "USD"}}}},
       "2"},
      {"an empty daily list: the reading's day is its as-of date",
       {{"a", reading_at("2025-03-03T02:00:00Z", 10, {}, "2025-03-05")}},
       {{"a", {{day("2025-03-05"), std::nullopt, 10.0, "USD"}}}},
       "1"},
      {"a day the answer lists far ahead of its own (a service fault) is not kept",
       {{"a", reading_at("2025-03-03T02:00:00Z", 10, {{day("2025-03-03"), 0.5}, {day("2099-06-01"), 9.0}})}},
       {{"a", {{day("2025-03-03"), 0.5, 10.0, "USD"}}}},
       "1"},
      {"an answer that leaves out today still files the balance under today",
       {{"a", reading_at("2025-03-03T02:00:00Z", 10, {{day("2025-03-02"), 1.0}})}},
       {{"a", {{day("2025-03-02"), 1.0, std::nullopt, std::nullopt}, {day("2025-03-03"), std::nullopt, 10.0, "USD"}}}},
       "1"},
      {"a date listed twice keeps the sum of both",
       {{"a", reading_at("2025-03-03T02:00:00Z", 10, {{day("2025-03-03"), 0.5}, {day("2025-03-03"), 0.25}})}},
       {{"a", {{day("2025-03-03"), 0.75, 10.0, "USD"}}}},
       "1"},
      {"a listed day from before the 400-day edge goes at once; one exactly 400 days back stays",
       {{"a",
         reading_at("2025-02-05T02:00:00Z", 10,
                    {{day("2024-01-01"), 1.0}, {day("2024-01-02"), 2.0}, {day("2025-02-05"), 3.0}}, "2025-02-05")}},
       {{"a", {{day("2024-01-02"), 2.0, std::nullopt, std::nullopt}, {day("2025-02-05"), 3.0, 10.0, "USD"}}}},
       "1"},
      {"a failed reading leaves nothing",
       {{"a", BalanceSnapshot::failure("service_unavailable", "Service is unavailable.", day("2025-03-03"))}},
       {{"a", {}}},
       "0"},
  };
  for (const auto& c : cases) {
    // Lets each case start without a file, the side files of WAL mode included. The previous
    // case's database is closed by now, as db is local to the loop body.
    std::filesystem::remove_all(file.parent_path());
    auto db = open();
    ASSERT_TRUE(db);
    for (const Step& step : c.steps) {
      // A failed answer gives no rows, so record is not called for it. The current time is just
      // the fallback and goes unused, because the times in the cases can be parsed.
      if (auto rows = rows_of_reading(step.snapshot, std::chrono::system_clock::now())) {
        ASSERT_TRUE(db->record(step.profile, *rows)) << c.label;
      }
    }
    for (const auto& [profile, expected] : c.expected) {
      const auto days = db->days_of(profile);
      ASSERT_TRUE(days) << c.label;
      EXPECT_EQ(*days, expected) << c.label << ", profile " << profile;
    }
    EXPECT_EQ(count(), c.readings) << c.label;
  }
  // told is not cleared between cases, so this one check covers the whole table.
  EXPECT_TRUE(told.empty());
}

TEST_F(HistoryFile, ARemovedProfileLeavesNothing) {
  auto db = open();
  ASSERT_TRUE(db);
  // The two profiles share time, day and cost and differ in balance alone, so a removal that did
  // not go by profile would show.
  const auto rows = [](double balance) {
    return *rows_of_reading(reading_at("2025-03-03T02:00:00Z", balance, {{day("2025-03-03"), 1.0}}), {});
  };
  ASSERT_TRUE(db->record("gone", rows(1)));
  ASSERT_TRUE(db->record("kept", rows(2)));
  ASSERT_TRUE(db->forget_profile("gone"));
  // Both tables carry profile_id and both have to be cleared; a cost row left behind would still
  // be history of the removed profile.
  EXPECT_EQ(count("profile_id = 'gone'"), "0");
  EXPECT_EQ(query_file(file, "SELECT count(*) FROM daily_costs WHERE profile_id = 'gone'"), "0");
  EXPECT_EQ(*db->profiles(), std::vector<std::string>{"kept"});
  EXPECT_EQ(db->days_of("kept")->size(), 1u);
  const auto balances = db->last_balances();
  ASSERT_TRUE(balances);
  EXPECT_EQ(balances->balances.size(), 1u);
  EXPECT_EQ(balances->balances.at("kept").balance, 2.0);
}

// The edge is counted from the service day of the reading being recorded, and the pruning reaches
// other profiles too: the last record for a also removes b's cost of 2024-01-01. An edge taken
// from the machine's clock would make the outcome depend on the date of the run.
TEST_F(HistoryFile, RowsOlderThanFourHundredDaysBeforeTheReadingsServiceDayGo) {
  auto db = open();
  ASSERT_TRUE(db);
  // 2024-01-01 is 401 days before 2025-02-05, 2024-01-02 exactly 400.
  ASSERT_TRUE(db->record(
      "a", *rows_of_reading(reading_at("2024-01-01T02:00:00Z", 30, {{day("2024-01-01"), 1.0}}, "2024-01-01"), {})));
  ASSERT_TRUE(
      db->record("b", *rows_of_reading(reading_at("2024-01-02T02:00:00Z", 20,
                                                  {{day("2024-01-01"), 1.0}, {day("2024-01-02"), 2.0}}, "2024-01-02"),
                                       {})));
  ASSERT_TRUE(db->record(
      "a", *rows_of_reading(reading_at("2025-02-05T02:00:00Z", 10, {{day("2025-02-05"), 3.0}}, "2025-02-05"), {})));
  EXPECT_EQ(*db->days_of("a"), (std::vector<StoredDay>{{day("2025-02-05"), 3.0, 10.0, "USD"}}));
  EXPECT_EQ(*db->days_of("b"), (std::vector<StoredDay>{{day("2024-01-02"), 2.0, 20.0, "USD"}}));
  // What remains is b's reading of 2024-01-02 and a's of 2025-02-05; a's first one has gone.
  EXPECT_EQ(count(), "2");
}

// Because a recording prunes the rows of other profiles as well, taking 2099-06-01 as the newest
// day would move the 400-day edge into 2098 and wipe out the whole history. rows_of_reading drops
// that day before record gets the rows.
TEST_F(HistoryFile, ADayFarAheadInOneProfilesAnswerLeavesEveryOtherProfilesHistory) {
  auto db = open();
  ASSERT_TRUE(db);
  // 2025-03-02 has a cost but no balance: the answer of 2025-03-03 lists it, but no reading was
  // taken on that day.
  const std::vector<StoredDay> first_profile{{day("2025-02-20"), 1.0, 30.0, "USD"},
                                             {day("2025-03-02"), 2.0, std::nullopt, std::nullopt},
                                             {day("2025-03-03"), 0.5, 28.0, "USD"}};
  ASSERT_TRUE(db->record(
      "first", *rows_of_reading(reading_at("2025-02-20T02:00:00Z", 30, {{day("2025-02-20"), 1.0}}, "2025-02-20"), {})));
  ASSERT_TRUE(db->record(
      "first", *rows_of_reading(
                   reading_at("2025-03-03T02:00:00Z", 28, {{day("2025-03-02"), 2.0}, {day("2025-03-03"), 0.5}}), {})));
  // The second key's answer, read on the same service day, lists a day in 2099.
  ASSERT_TRUE(db->record(
      "second", *rows_of_reading(
                    reading_at("2025-03-03T03:00:00Z", 5, {{day("2025-03-03"), 0.25}, {day("2099-06-01"), 4.0}}), {})));
  EXPECT_EQ(*db->days_of("first"), first_profile);
  EXPECT_EQ(*db->days_of("second"), (std::vector<StoredDay>{{day("2025-03-03"), 0.25, 5.0, "USD"}}));
  // Comparing as text works because year-month-day strings sort in date order.
  EXPECT_EQ(query_file(file, "SELECT count(*) FROM daily_costs WHERE day > '2025-03-03'"), "0");
  EXPECT_EQ(count(), "3");
}

TEST_F(HistoryFile, TheLastGoodReadingOfEachProfileIsItsBalance) {
  auto db = open();
  ASSERT_TRUE(db);
  // The cost lists are empty throughout this test, so a last balance must not need a cost row for
  // its day.
  ASSERT_TRUE(db->record("a", *rows_of_reading(reading_at("2025-03-03T02:00:00Z", 10, {}), {})));
  ASSERT_TRUE(db->record("a", *rows_of_reading(reading_at("2025-03-04T02:00:00Z", 8, {}, "2025-03-04"), {})));
  ASSERT_TRUE(db->record("b", *rows_of_reading(reading_at("2025-03-01T02:00:00Z", 3, {}, "2025-03-01", "EUR"), {})));
  const auto balances = db->last_balances();
  ASSERT_TRUE(balances);
  EXPECT_EQ(balances->balances,
            (std::map<std::string, LastBalance>{{"a", {8, "USD", *parse_rfc3339("2025-03-04T02:00:00Z")}},
                                                {"b", {3, "EUR", *parse_rfc3339("2025-03-01T02:00:00Z")}}}));
}

// SQLite keeps whatever bytes a text column is given and its check passes
// them: readings whose text is not UTF-8 were not written by this program.
TEST_F(HistoryFile, ReadingsWhoseTextIsNotUtf8ArePassedOver) {
  auto db = open();
  ASSERT_TRUE(db);
  // as_of is also the one listed day, so a reading brings a cost of 0.5 for its own day, which the
  // checks below use to tell cost from balance.
  const auto rows = [](const char* time, const char* as_of, double balance, const char* unit) {
    return *rows_of_reading(reading_at(time, balance, {{day(as_of), 0.5}}, as_of, unit), {});
  };
  ASSERT_TRUE(db->record("a", rows("2025-03-02T02:00:00Z", "2025-03-02", 12, "USD")));
  // C3 opens a two-byte UTF-8 sequence and 28 cannot continue it. The literal is split because a
  // hex escape takes in every hex digit that follows: written in one piece, the D would become
  // part of the number after \x.
  ASSERT_TRUE(db->record("a", rows("2025-03-03T02:00:00Z", "2025-03-03", 7,
                                   "U\xC3\x28"
                                   "D")));
  ASSERT_TRUE(db->record("b", rows("2025-03-03T02:00:00Z", "2025-03-03", 4, "EUR")));
  // FF and FE do not occur in UTF-8, so here the profile id itself is unreadable.
  ASSERT_TRUE(db->record("\xFF\xFE-b", rows("2025-03-03T02:00:00Z", "2025-03-03", 3, "USD")));
  // The bad text sits in the reading, so 2025-03-03 loses its balance and unit but keeps its cost.
  EXPECT_EQ(*db->days_of("a"), (std::vector<StoredDay>{{day("2025-03-02"), 0.5, 12.0, "USD"},
                                                       {day("2025-03-03"), 0.5, std::nullopt, std::nullopt}}));
  const auto balances = db->last_balances();
  ASSERT_TRUE(balances);
  // a is missing although its reading of 2025-03-02 is good: there is no step back to the older
  // 12, which would pass for the current balance.
  EXPECT_EQ(balances->balances,
            (std::map<std::string, LastBalance>{{"b", {4, "EUR", *parse_rfc3339("2025-03-03T02:00:00Z")}}}));
}

TEST_F(HistoryFile, AFileWrittenOnceOpensAgainWithItsRowsAndVersion) {
  {
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->record("a", *rows_of_reading(reading_at("2025-03-03T02:00:00Z", 10, {}), {})));
  }
  // The block above has closed the database, so both values come from the file itself, where
  // SQLite keeps the version and the WAL mode for later openings.
  EXPECT_EQ(query_file(file, "PRAGMA user_version"), std::to_string(history_schema_version));
  EXPECT_EQ(query_file(file, "PRAGMA journal_mode"), "wal");
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->days_of("a")->size(), 1u);
  EXPECT_TRUE(told.empty());
  // Without an entry in the folder, the loop below would pass without looking at a single name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}) > 0, true);
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos) << entry.path();
  }
}

TEST_F(HistoryFile, ReadOnlyOpeningRefusesWhatWritingWouldSetAsideAndChangesNothing) {
  // The outer result is a success and the pointer inside it is null, so callers have to test
  // twice: for an error first, then for a missing file.
  EXPECT_FALSE(*HistoryDatabase::open_read_only(file)) << "no file: an empty history";
  std::filesystem::create_directories(file.parent_path());
  testing::write_text(file, "not a database at all, just some bytes");
  const auto refused = HistoryDatabase::open_read_only(file);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("history database cannot be read"), std::string::npos) << refused.error();
  // Opening for reading must leave even an unreadable file byte for byte as it was.
  EXPECT_EQ(testing::read_text(file), "not a database at all, just some bytes");
}

}  // namespace
}  // namespace velaro
