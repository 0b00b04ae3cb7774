/*
 * Checks the label, tooltip title and tooltip body that panel_texts makes from a balance reading,
 * a language, the current time and an offset from UTC. Labels are compared with a JSON table in
 * English and Chinese. Tooltips are compared with a list written here, whose snapshots start from
 * one good reading or from a failure. Times and offsets are fixed, so the results do not depend on
 * the machine's clock or zone.
 */
#include "app/panel_texts.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using namespace std::chrono;
using json = nlohmann::json;

constexpr const char* default_time = "2026-07-14T08:00:00+00:00";

// A bad time is reported but does not stop the test: a helper that returns a value cannot use
// ASSERT, so it goes on with a default time.
WallTime at(const std::string& text) {
  const auto time = parse_rfc3339(text);
  EXPECT_TRUE(time) << text;
  return time.value_or(WallTime{});
}

// The page's orb reads the same table: both sides must give the same text.
json label_cases() { return json::parse(testing::read_text(PANEL_LABEL_CASES_FILE))["cases"]; }

TEST(PanelTexts, TheLabelIsTheOrbText) {
  const json cases = label_cases();
  ASSERT_GT(cases.size(), 0u);
  for (const json& row : cases) {
    SCOPED_TRACE(row["name"].get<std::string>());
    BalanceSnapshot snapshot;
    snapshot.status = row["status"].get<std::string>();
    // A row without a balance leaves the field unset, which is not the same as a balance of zero.
    if (!row["balance"].is_null()) snapshot.balance = row["balance"].get<double>();
    // Rows may leave out either time; with both left out the reading is made exactly now.
    snapshot.updated_at = row.value("updatedAt", default_time);
    const WallTime now = at(row.value("now", default_time));
    EXPECT_EQ(panel_texts(snapshot, "en", now, 0min).label, row["en"].get<std::string>());
    EXPECT_EQ(panel_texts(snapshot, "zh-CN", now, 0min).label, row["zh-CN"].get<std::string>());
  }
}

// Spending 70 in 7 days is 10 a day, so a balance of 120 lasts the 12 days seen in the expected
// tooltips. Seconds are dropped from the time: 08:05:30.123 reads as 08:05.
BalanceSnapshot good_reading() {
  BalanceSnapshot snapshot;
  snapshot.status = "ok";
  snapshot.balance = 120;
  snapshot.today_cost = 1.5;
  snapshot.last7_days_cost = 70;
  snapshot.updated_at = "2026-07-14T08:05:30.123+00:00";
  return snapshot;
}

struct TooltipCase {
  const char* label;
  BalanceSnapshot snapshot;
  const char* language;
  minutes utc_offset;
  PanelTexts expected;
};

TEST(PanelTexts, TheTooltipCarriesTheFiguresInTheCurrentLanguage) {
  const WallTime now = at("2026-07-14T08:10:00+00:00");
  BalanceSnapshot no_pace = good_reading();
  // Without spending there is no daily pace to divide the balance by, so the runway line must go
  // while the line for today stays.
  no_pace.last7_days_cost = 0;
  BalanceSnapshot stale = good_reading();
  // The figures stay, but a note that the data is stale takes the place of the runway line.
  stale.status = "stale";
  BalanceSnapshot no_cost = good_reading();
  // A cost that was not read must show as --, not as zero.
  no_cost.today_cost.reset();
  // The expected texts are worded from the status in each language; the message passed here
  // appears in none of them.
  BalanceSnapshot failed = BalanceSnapshot::failure("invalid_key", "Invalid key.", Date{});
  failed.updated_at = "2026-07-14T08:09:00Z";
  BalanceSnapshot late_evening = good_reading();
  // 23:59 one hour west of UTC is 00:59 UTC on the next day, which an offset of 2 hours turns into
  // 02:59.
  late_evening.updated_at = "2026-07-14T23:59:00-01:00";
  BalanceSnapshot euros = good_reading();
  euros.unit = "EUR";
  BalanceSnapshot francs = good_reading();
  francs.unit = "CHF";

  const std::vector<TooltipCase> cases = {
      {"a good reading",
       good_reading(),
       "en",
       0min,
       {"$120", "Balance $120.00", "Today $1.50\n≈ 12 days at the 7-day pace\nRead at 08:05"}},
      {"in Chinese, at the machine's zone",
       good_reading(),
       "zh-CN",
       8h,
       {"$120", "余额 $120.00", "今日消费 $1.50\n按近 7 日用量约可用 12 天\n读取于 16:05"}},
      {"no runway without a pace", no_pace, "en", 0min, {"$120", "Balance $120.00", "Today $1.50\nRead at 08:05"}},
      {"a stale reading says so and gives no runway",
       stale,
       "en",
       0min,
       {"$120", "Balance $120.00", "Today $1.50\nData stale\nRead at 08:05"}},
      {"a missing cost",
       no_cost,
       "zh-CN",
       0min,
       {"$120", "余额 $120.00", "今日消费 --\n按近 7 日用量约可用 12 天\n读取于 08:05"}},
      {"a failed reading: the status, never a figure",
       failed,
       "en",
       0min,
       {"Invalid API Key", "Invalid API Key",
        "Check the complete Key or create a new one on the main site.\nRead at 08:09"}},
      {"a failed reading in Chinese",
       failed,
       "zh-CN",
       0min,
       {"API Key 无效", "API Key 无效", "请检查 Key 是否完整，或在主站重新创建后再连接。\n读取于 08:09"}},
      {"the time crosses midnight into the local day",
       late_evening,
       "en",
       2h,
       {"$120", "Balance $120.00", "Today $1.50\n≈ 12 days at the 7-day pace\nRead at 02:59"}},
      {"euros in their own sign",
       euros,
       "en",
       0min,
       {"€120", "Balance €120.00", "Today €1.50\n≈ 12 days at the 7-day pace\nRead at 08:05"}},
      {"a unit without a sign by its code",
       francs,
       "zh-CN",
       0min,
       {"CHF\u00a0120", "余额 CHF\u00a0120.00", "今日消费 CHF\u00a01.50\n按近 7 日用量约可用 12 天\n读取于 08:05"}},
      {"a time west of UTC",
       good_reading(),
       "en",
       -(5h + 30min),
       {"$120", "Balance $120.00", "Today $1.50\n≈ 12 days at the 7-day pace\nRead at 02:35"}},
  };
  for (const TooltipCase& c : cases) {
    SCOPED_TRACE(c.label);
    const PanelTexts texts = panel_texts(c.snapshot, c.language, now, c.utc_offset);
    EXPECT_EQ(texts.label, c.expected.label);
    EXPECT_EQ(texts.tooltip_title, c.expected.tooltip_title);
    EXPECT_EQ(texts.tooltip_body, c.expected.tooltip_body);
  }
}

TEST(PanelTexts, AnUnreadableTimeLeavesTheTimeOut) {
  BalanceSnapshot snapshot = good_reading();
  // February has no 30th day, so the text has the right form but names no real time; only the last
  // line of the tooltip goes.
  snapshot.updated_at = "2026-02-30T08:00:00Z";
  const PanelTexts texts = panel_texts(snapshot, "en", at(default_time), 0min);
  EXPECT_EQ(texts.tooltip_body, "Today $1.50\n≈ 12 days at the 7-day pace");
}

}  // namespace
}  // namespace velaro
