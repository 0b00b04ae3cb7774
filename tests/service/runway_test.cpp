/*
 * Checks the estimate of how many days a balance lasts, with a table of cases read from a JSON
 * file, a sweep over cent amounts and one unrounded value. The tests fill the status, balance and
 * seven-day cost of a snapshot and pass it to runway_days; the table test also passes the result
 * on to the functions that format it.
 */
#include "service/runway.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace velaro {
namespace {

using json = nlohmann::json;

std::optional<double> amount(const json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<double>();
}

// The page reads the same table: both sides must give the same lines.
json runway_cases() {
  std::ifstream file(RUNWAY_CASES_FILE);
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(text.str())["cases"];
}

TEST(Runway, FollowsTheSharedTableOfCases) {
  const json cases = runway_cases();
  // With an empty table the loop would check nothing and the test would still pass.
  ASSERT_GT(cases.size(), 0u);
  for (const json& row : cases) {
    SCOPED_TRACE(row["name"].get<std::string>());
    BalanceSnapshot snapshot;
    snapshot.status = row["status"].get<std::string>();
    snapshot.balance = amount(row["balance"]);
    snapshot.last7_days_cost = amount(row["last7DaysCost"]);
    const auto days = runway_days(snapshot);
    // A null figure marks a row for which there must be no estimate, so there is no text to
    // compare.
    if (row["figure"].is_null()) {
      EXPECT_FALSE(days) << *days;
      continue;
    }
    ASSERT_TRUE(days);
    EXPECT_EQ(runway_figure(*days), row["figure"].get<std::string>());
    EXPECT_EQ(runway_line(*days, "en"), row["en"].get<std::string>());
    EXPECT_EQ(runway_line(*days, "zh-CN"), row["zh-CN"].get<std::string>());
  }
}

// Every pair of cent amounts up to $20: the whole days are the exact quotient
// rounded down, never one short of it.
TEST(Runway, WholeDaysOfCentAmountsAreExact) {
  BalanceSnapshot snapshot;
  snapshot.status = "ok";
  int wrong = 0;
  for (int balance_cents = 0; balance_cents <= 2000 && wrong < 5; ++balance_cents) {
    // Starts at 1 because the exact quotient below divides by this amount.
    for (int spent_cents = 1; spent_cents <= 2000 && wrong < 5; ++spent_cents) {
      snapshot.balance = balance_cents / 100.0;
      snapshot.last7_days_cost = spent_cents / 100.0;
      // Integer division rounds down without floating point: 100 cents with 30 spent gives 700 /
      // 30 = 23.
      const int exact = 7 * balance_cents / spent_cents;
      const auto days = runway_days(snapshot);
      if (!days || static_cast<int>(std::floor(*days)) != exact) {
        ++wrong;
        ADD_FAILURE() << balance_cents << " cents with " << spent_cents << " spent: " << (days ? *days : -1)
                      << " days, " << exact << " expected";
      }
    }
  }
}

TEST(Runway, DaysAreUnroundedForTheWarningMarks) {
  BalanceSnapshot snapshot;
  snapshot.status = "ok";
  snapshot.balance = 2.9;
  // A cost of 7 in seven days is 1 a day, so the days equal the balance and rounding would show.
  snapshot.last7_days_cost = 7;
  EXPECT_DOUBLE_EQ(*runway_days(snapshot), 2.9);
}

}  // namespace
}  // namespace velaro
