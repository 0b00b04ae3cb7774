#include "service/runway.hpp"

#include <gtest/gtest.h>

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
  ASSERT_GT(cases.size(), 0u);
  for (const json& row : cases) {
    SCOPED_TRACE(row["name"].get<std::string>());
    BalanceSnapshot snapshot;
    snapshot.status = row["status"].get<std::string>();
    snapshot.balance = amount(row["balance"]);
    snapshot.last7_days_cost = amount(row["last7DaysCost"]);
    const auto days = runway_days(snapshot);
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

TEST(Runway, DaysAreUnroundedForTheWarningMarks) {
  BalanceSnapshot snapshot;
  snapshot.status = "ok";
  snapshot.balance = 2.9;
  snapshot.last7_days_cost = 7;
  EXPECT_DOUBLE_EQ(*runway_days(snapshot), 2.9);
}

}  // namespace
}  // namespace velaro
