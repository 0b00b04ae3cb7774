/*
 * Checks the steps of balance history that work on values alone, with no database file: one
 * balance answer becomes a reading plus costs by day, stored days become the 30 days to show, and
 * the results become JSON. rows_of_reading comes first on that path, shape_balance_history and
 * json_of later. Days, times and the "today" of the window are passed in as fixed values, so the
 * results do not hang on the clock of the machine. In the tables of cases, a label tells which
 * case a failed check belongs to.
 */
#include <gtest/gtest.h>

#include "history/history_rows.hpp"
#include "history_testing.hpp"

namespace velaro {
namespace {

using testing::day;
using testing::reading_at;

// Days are judged against the answer's as-of date, not the date inside its timestamp. Listed days
// later than as_of are dropped, the rest come out in ascending order, and the costs of a repeated
// date are added: 2025-03-02 listed with 1 and again with 2 gives one row of 3.
TEST(RowsOfReading, BelongToTheServiceDayTheyWereReadOnWithEachListedDaySummedAsTheCardSumsIt) {
  struct Case {
    const char* label;
    std::vector<DailyCost> listed;
    const char* as_of;
    std::vector<DailyCost> kept;
  } cases[] = {
      {"the list's own days, in date order whatever the list's order",
       {{day("2025-03-03"), 1}, {day("2025-03-01"), 2}, {day("2025-03-02"), 3}},
       "2025-03-03",
       {{day("2025-03-01"), 2}, {day("2025-03-02"), 3}, {day("2025-03-03"), 1}}},
      {"a day far ahead (a service fault) is not kept",
       {{day("2025-03-02"), 1}, {day("2099-06-01"), 5}, {day("2025-03-03"), 2}},
       "2025-03-03",
       {{day("2025-03-02"), 1}, {day("2025-03-03"), 2}}},
      {"the day after the reading's is ahead too",
       {{day("2025-03-04"), 1}, {day("2025-03-03"), 2}},
       "2025-03-03",
       {{day("2025-03-03"), 2}}},
      {"a list without today: the reading is still today's",
       {{day("2025-03-01"), 1}, {day("2025-03-02"), 2}},
       "2025-03-03",
       {{day("2025-03-01"), 1}, {day("2025-03-02"), 2}}},
      {"a date listed twice is the sum of both",
       {{day("2025-03-02"), 1}, {day("2025-03-03"), 0.5}, {day("2025-03-02"), 2}},
       "2025-03-03",
       {{day("2025-03-02"), 3}, {day("2025-03-03"), 0.5}}},
      {"an empty list", {}, "2025-03-03", {}},
  };
  for (const auto& c : cases) {
    // The UTC timestamp falls on 2025-03-02 while as_of is 2025-03-03 in each case, so a day taken
    // from the timestamp would fail the next check.
    const auto rows = rows_of_reading(reading_at("2025-03-02T20:00:00Z", 1, c.listed, c.as_of), {});
    ASSERT_TRUE(rows) << c.label;
    EXPECT_EQ(rows->reading.day, day(c.as_of)) << c.label;
    EXPECT_EQ(rows->days, c.kept) << c.label;
  }
}

TEST(RowsOfReading, KeepOnlyGoodReadingsAtTheirOwnTime) {
  // One second after the epoch, far from the 2025 timestamp below, so it is plain which of the two
  // times a reading took.
  const auto fallback = from_unix_ms(1'000);
  const auto good = rows_of_reading(reading_at("2025-03-03T10:00:00.5Z", 7.5, {{day("2025-03-03"), 1}}), fallback);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->reading.read_at_ms, unix_ms(*parse_rfc3339("2025-03-03T10:00:00.5Z")));
  EXPECT_EQ(good->reading.balance, 7.5);
  EXPECT_EQ(good->days.size(), 1u);

  // An unreadable time does not cost the reading: it is kept and filed under the fallback, here
  // 1'000 ms.
  const auto untimed = rows_of_reading(reading_at("not a time", 1, {}), fallback);
  ASSERT_TRUE(untimed);
  EXPECT_EQ(untimed->reading.read_at_ms, 1'000);

  // A failed answer gives no rows although it carries a date, so callers must test the result
  // before using it.
  BalanceSnapshot refused = BalanceSnapshot::failure("invalid_key", "API Key is invalid.", day("2025-03-03"));
  EXPECT_FALSE(rows_of_reading(refused, fallback));
}

// Index 29 is the newest known day that is not after today, and index 0 lies 29 days earlier:
// 2025-03-01 gives 2025-01-31, because February 2025 has 28 days. The unit comes from a day that
// has one, so a newest day with a cost alone does not hide an older day's EUR.
TEST(ShapeBalanceHistory, ThirtyDaysEndingOnTheNewestKnownDayUpToTodayWithNullsForTheRest) {
  struct Case {
    const char* label;
    std::vector<StoredDay> known;
    const char* first;
    const char* last;
    // Days of the answer that carry figures: index, cost, balance.
    std::vector<std::tuple<int, std::optional<double>, std::optional<double>>> filled;
    const char* unit;
  } cases[] = {
      {"one day", {{day("2025-03-03"), 1.5, 9.0, "USD"}}, "2025-02-02", "2025-03-03", {{29, 1.5, 9.0}}, "USD"},
      {"cost only on the newest day; balance only on an older one",
       {{day("2025-03-03"), 2.0, std::nullopt, std::nullopt}, {day("2025-03-01"), std::nullopt, 4.0, "EUR"}},
       "2025-02-02",
       "2025-03-03",
       {{27, std::nullopt, 4.0}, {29, 2.0, std::nullopt}},
       "EUR"},
      {"across a month's end, unordered",
       {{day("2025-03-01"), 1.0, std::nullopt, std::nullopt}, {day("2025-02-27"), 3.0, 8.0, "USD"}},
       "2025-01-31",
       "2025-03-01",
       {{27, 3.0, 8.0}, {29, 1.0, std::nullopt}},
       "USD"},
      {"days older than the 30 shown are left out",
       {{day("2025-01-01"), 5.0, 20.0, "USD"}, {day("2025-03-03"), 1.0, 10.0, "USD"}},
       "2025-02-02",
       "2025-03-03",
       {{29, 1.0, 10.0}},
       "USD"},
      {"a stored day after today (a service fault an earlier version kept) is not shown",
       {{day("2099-06-01"), 5.0, 1.0, "EUR"}, {day("2025-03-03"), 1.0, 10.0, "USD"}},
       "2025-02-02",
       "2025-03-03",
       {{29, 1.0, 10.0}},
       "USD"},
  };
  const Date today = day("2025-03-03");
  for (const auto& c : cases) {
    const BalanceHistory history = shape_balance_history("p1", c.known, today);
    EXPECT_EQ(history.profile_id, "p1");
    EXPECT_EQ(history.unit, c.unit) << c.label;
    // The checks below call front and back and index up to 29, so a wrong size has to end the test
    // here.
    ASSERT_EQ(history.days.size(), 30u) << c.label;
    EXPECT_EQ(history.days.front().date, day(c.first)) << c.label;
    EXPECT_EQ(history.days.back().date, day(c.last)) << c.label;
    for (int i = 0; i < 30; ++i) {
      if (i > 0) {
        EXPECT_EQ(std::chrono::sys_days{history.days[i].date} - std::chrono::sys_days{history.days[i - 1].date},
                  std::chrono::days{1})
            << c.label;
      }
      // Both start empty, so a day that filled does not name is expected to hold nulls, not zeros.
      std::optional<double> cost;
      std::optional<double> balance;
      for (const auto& [index, filled_cost, filled_balance] : c.filled) {
        if (index == i) std::tie(cost, balance) = std::tie(filled_cost, filled_balance);
      }
      EXPECT_EQ(history.days[i].cost, cost) << c.label << ", day " << i;
      EXPECT_EQ(history.days[i].balance, balance) << c.label << ", day " << i;
    }
  }
  // With nothing known, or nothing but days after today, the answer has no days at all rather than
  // 30 empty ones.
  EXPECT_TRUE(shape_balance_history("p1", {}, today).days.empty());
  EXPECT_TRUE(shape_balance_history("p1", {{day("2099-06-01"), 5.0, 1.0, "USD"}}, today).days.empty());
}

TEST(ShapeBalanceHistory, JsonNamesTheFieldsTheBridgeAnswersWith) {
  // No unit is stored here, so the USD checked below is the default.
  const auto history =
      shape_balance_history("p1", {{day("2025-03-03"), 1.5, std::nullopt, std::nullopt}}, day("2025-03-03"));
  const auto json = json_of(history);
  EXPECT_EQ(json["profileId"], "p1");
  EXPECT_EQ(json["unit"], "USD");
  EXPECT_EQ(json["days"].size(), 30u);
  // Comparing the dumped text also fixes the order of the keys and shows that a missing figure is
  // written as null, not left out.
  EXPECT_EQ(json["days"][29].dump(), R"({"date":"2025-03-03","cost":1.5,"balance":null})");
  EXPECT_EQ(json["days"][0].dump(), R"({"date":"2025-02-02","cost":null,"balance":null})");
  EXPECT_EQ(json_of(BalanceHistory{}).dump(), R"({"profileId":null,"unit":"USD","days":[]})");

  ProfileBalances balances;
  balances.balances["p1"] = {12.5, "USD", *parse_rfc3339("2025-03-03T10:00:00Z")};
  EXPECT_EQ(json_of(balances).dump(),
            R"({"balances":{"p1":{"balance":12.5,"unit":"USD","readAt":"2025-03-03T10:00:00+00:00"}}})");
}

}  // namespace
}  // namespace velaro
