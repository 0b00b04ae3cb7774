/*
 * Checks the money texts against a JSON table of cases, and the fixed-digit rounding against
 * figures written out here.
 */
#include "app/money_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using json = nlohmann::json;

// The page reads the same table: both sides must write the same texts.
TEST(MoneyText, FollowsTheSharedTableOfCases) {
  const json cases = json::parse(testing::read_text(MONEY_CASES_FILE))["cases"];
  // An empty table would let the loop below pass without checking anything.
  ASSERT_GT(cases.size(), 0u);
  for (const json& row : cases) {
    SCOPED_TRACE(row["name"].get<std::string>());
    const auto unit = row["unit"].get<std::string>();
    // A null in the table goes in as nullopt, so a row can also fix the text for a missing figure.
    const auto value = row["value"].is_null() ? std::nullopt : std::optional<double>(row["value"].get<double>());
    EXPECT_EQ(money_text(value, unit), row["money"].get<std::string>());
    const auto compact = compact_money(value, unit);
    if (row["compact"].is_null()) {
      EXPECT_FALSE(compact) << *compact;
    } else {
      EXPECT_EQ(compact, row["compact"].get<std::string>());
    }
    EXPECT_EQ(money_sign(unit), row["sign"].get<std::string>());
  }
}

TEST(MoneyText, FixedDigitsRoundTheExactValueHalfUp) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  // Only an exact tie goes up: 0.125 and 2.5 are ties and give 0.13 and 3, while 1.005 is stored
  // slightly below its written value and gives 1.00.
  const Case cases[] = {
      {0.5, 0, "1"},       {2.5, 0, "3"},      {0.125, 2, "0.13"},
      {0.375, 2, "0.38"},  {1.005, 2, "1.00"}, {9.995, 2, "9.99"},
      {99.96, 1, "100.0"}, {0, 2, "0.00"},     {1e21, 0, "1000000000000000000000"},
      {123.456, 0, "123"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed_exact(c.value, c.decimals), c.expected) << c.value;
}

}  // namespace
}  // namespace velaro
