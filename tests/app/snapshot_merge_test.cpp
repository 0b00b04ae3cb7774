/*
 * Folds each sequence of readings from a shared JSON table through `merge_snapshot`, starting from
 * nothing shown, then compares the merged snapshot and its English and Chinese `panel_texts`
 * labels with what the table expects.
 */
#include "app/snapshot_merge.hpp"

#include <gtest/gtest.h>

#include "app/panel_texts.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using namespace std::chrono;
using json = nlohmann::json;

// `contains` has to come first, because `[]` with a missing key is undefined on a const json. A
// missing key and an explicit null both give nullopt, so a table row may use either form.
std::optional<double> amount(const json& row, const char* name) {
  return row.contains(name) && !row[name].is_null() ? std::optional(row[name].get<double>()) : std::nullopt;
}

std::optional<std::string> text(const json& row, const char* name) {
  return row.contains(name) && !row[name].is_null() ? std::optional(row[name].get<std::string>()) : std::nullopt;
}

// The fields a case leaves out are empty, as in a failed reading.
BalanceSnapshot reading_of(const json& row) {
  BalanceSnapshot snapshot;
  snapshot.status = row["status"].get<std::string>();
  snapshot.balance = amount(row, "balance");
  snapshot.today_cost = amount(row, "todayCost");
  snapshot.updated_at = row["updatedAt"].get<std::string>();
  snapshot.message = text(row, "message");
  return snapshot;
}

// The page's orb merges with the same table (face/tests/snapshot-merge.test.ts).
TEST(SnapshotMerge, ThePanelShowsWhatTheOrbShowsAfterEachSequence) {
  const json cases = json::parse(testing::read_text(SNAPSHOT_MERGE_CASES_FILE))["cases"];
  // A missing "cases" key reads as null, whose size is 0; without this check the loop would then
  // pass having compared nothing.
  ASSERT_GT(cases.size(), 0u);
  for (const json& row : cases) {
    SCOPED_TRACE(row["name"].get<std::string>());
    std::optional<BalanceSnapshot> shown;
    for (const json& reading : row["readings"]) shown = merge_snapshot(shown, reading_of(reading));
    // Still empty if a case lists no readings; the lines below dereference it.
    ASSERT_TRUE(shown);
    const json& expected = row["shown"];
    EXPECT_EQ(shown->status, expected["status"].get<std::string>());
    EXPECT_EQ(shown->balance, amount(expected, "balance"));
    EXPECT_EQ(shown->today_cost, amount(expected, "todayCost"));
    EXPECT_EQ(shown->updated_at, expected["updatedAt"].get<std::string>());
    EXPECT_EQ(shown->message, text(expected, "message"));
    // The labels are made for the case's own time, so they do not depend on when the test runs.
    const auto now = parse_rfc3339(row["now"].get<std::string>());
    ASSERT_TRUE(now);
    EXPECT_EQ(panel_texts(*shown, "en", *now, 0min).label, expected["en"].get<std::string>());
    EXPECT_EQ(panel_texts(*shown, "zh-CN", *now, 0min).label, expected["zh-CN"].get<std::string>());
  }
}

}  // namespace
}  // namespace velaro
