/*
 * Checks how stored history becomes CSV, from single fields up to whole exports. csv_field and
 * csv_record do the quoting, export_history writes the text to a destination, and
 * history_export_text returns it and can call back in the middle of its reading. Two of the export
 * tests first record readings in an SQLite file and close it, then hand over its path, so the
 * compared text has passed through a real file.
 */
#include "history/history_csv.hpp"

#include <gtest/gtest.h>

#include "history/history_database.hpp"
#include "history/history_export.hpp"
#include "history_testing.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::day;
using testing::reading_at;

// A comma, double quote, line feed or carriage return puts the field in quotes, and a quote inside
// is doubled, so one lone quote becomes four. Semicolons, apostrophes and non-ASCII letters pass
// unchanged.
TEST(CsvField, QuotesOnlyWhatRfc4180Asks) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Main", "Main"},
      {"", ""},
      {"Work, shared", "\"Work, shared\""},
      {"The \"big\" one", "\"The \"\"big\"\" one\""},
      {"two\nlines", "\"two\nlines\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"\"", "\"\"\"\""},
      {"默认 Key", "默认 Key"},
      {"semi;colon and 'single'", "semi;colon and 'single'"},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_field(c.text), c.expected) << c.text;
  EXPECT_EQ(csv_record({"a,b", "c", ""}), "\"a,b\",c,\r\n");
}

TEST(HistoryExport, WritesEveryProfileAndDayFromARealFile) {
  testing::TempFolder folder;
  const auto file = folder / "history.sqlite3";
  {
    auto db = HistoryDatabase::open(file, nullptr);
    ASSERT_TRUE(db);
    // ASSERT_TRUE returns from the lambda alone: a failed recording marks the test as failed, but
    // the later ones still run.
    const auto record = [&](const char* profile, const BalanceSnapshot& snapshot) {
      ASSERT_TRUE((*db)->record(profile, *rows_of_reading(snapshot, {})));
    };
    record("id-work",
           reading_at("2025-03-02T02:00:00Z", 12.5, {{day("2025-03-01"), 0.1}, {day("2025-03-02"), 2}}, "2025-03-02"));
    // The later answer wins for its day: cost 2 becomes 2.25 and the last balance 12.5 becomes
    // 11.25. 2025-03-01 is not listed here and keeps its 0.1.
    record("id-work", reading_at("2025-03-02T09:00:00Z", 11.25, {{day("2025-03-02"), 2.25}}, "2025-03-02"));
    record("id-home", reading_at("2025-03-03T02:00:00Z", 1e-7, {}, "2025-03-03", "EUR"));
    record("id-unnamed", reading_at("2025-03-03T02:00:00Z", 5, {{day("2025-03-03"), 0}}));
  }
  // id-unnamed has no entry, so its id is printed instead; id-other has a name but no readings and
  // gets no row.
  const std::map<std::string, std::string> names{
      {"id-work", "Work, \"shared\""}, {"id-home", "家\nhome"}, {"id-other", "never read"}};

  const auto out = folder / "export.csv";
  ASSERT_TRUE(export_history(file, names, out, stdout));
  // The expected rows follow the printed names by byte value, W before i before 家, not the ids or
  // the order of recording. An unknown figure is an empty field, whereas a cost of 0 is written as
  // 0.
  EXPECT_EQ(testing::read_text(out),
            "profile,date,daily cost,last balance,unit\r\n"
            "\"Work, \"\"shared\"\"\",2025-03-01,0.1,,USD\r\n"
            "\"Work, \"\"shared\"\"\",2025-03-02,2.25,11.25,USD\r\n"
            "id-unnamed,2025-03-03,0,5,USD\r\n"
            "\"家\nhome\",2025-03-03,,1e-07,EUR\r\n");
}

TEST(HistoryExport, IsOneMomentOfTheFileWhateverTheWidgetWritesMeanwhile) {
  testing::TempFolder folder;
  const auto file = folder / "history.sqlite3";
  {
    auto db = HistoryDatabase::open(file, nullptr);
    ASSERT_TRUE(db);
    for (const char* profile : {"id-a", "id-b"}) {
      ASSERT_TRUE((*db)->record(profile,
                                *rows_of_reading(reading_at("2025-03-03T02:00:00Z", 5, {{day("2025-03-03"), 1}}), {})));
    }
  }
  const std::string both =
      "profile,date,daily cost,last balance,unit\r\n"
      "id-a,2025-03-03,1,5,USD\r\n"
      "id-b,2025-03-03,1,5,USD\r\n";
  // The running widget removes a profile between the export's reading of the
  // profile list and its reading of their days.
  int removals = 0;
  // In WAL mode a reader keeps the snapshot it began with while another connection commits. The
  // export therefore still has to show id-b, whose rows are deleted halfway through.
  const auto text = history_export_text(file, {}, [&] {
    ++removals;
    for (const char* table : {"readings", "daily_costs"}) {
      EXPECT_EQ(testing::query_file(file, std::string("DELETE FROM ") + table + " WHERE profile_id = 'id-b'"), "");
    }
  });
  ASSERT_TRUE(text) << text.error();
  // If the callback had not run, the next check would pass without proving anything.
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(*text, both);
  // A fresh export sees the deletion, which shows that it had really been committed.
  EXPECT_EQ(*history_export_text(file, {}), "profile,date,daily cost,last balance,unit\r\nid-a,2025-03-03,1,5,USD\r\n");
}

TEST(HistoryExport, NoFileIsAnEmptyHistoryAndAnUnwritableDestinationFailsWithOneLine) {
  testing::TempFolder folder;
  const auto out = folder / "empty.csv";
  ASSERT_TRUE(export_history(folder / "none.sqlite3", {}, out, stdout));
  EXPECT_EQ(testing::read_text(out), "profile,date,daily cost,last balance,unit\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "none.sqlite3")) << "exporting creates no database";

  // The source is missing here too, which the call above accepts, so the failure comes from the
  // destination's missing folder.
  const auto refused = export_history(folder / "none.sqlite3", {}, folder / "no-such-folder/out.csv", stdout);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("cannot write " + (folder / "no-such-folder/out.csv").string()), std::string::npos)
      << refused.error();
  EXPECT_EQ(refused.error().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace velaro
