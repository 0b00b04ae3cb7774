/*
 * Checks how a balance snapshot becomes a status line, a class word, a percentage and JSON. The
 * tables pair snapshots with a chosen clock time, so the age of a reading is the distance from
 * `read_at` to that time. Separate tests cover the wording of the line, the JSON form and the
 * wording of ages.
 */
#include "app/bar_status.hpp"

#include <gtest/gtest.h>

namespace velaro {
namespace {

using namespace std::chrono;

// A text that does not parse becomes the default WallTime without failing the test, so a slip in a
// table shows up as a wrong age.
WallTime at(const char* text) { return parse_rfc3339(text).value_or(WallTime{}); }

// The zero point for ages: 08:20 on the same day means figures 20 minutes old.
constexpr const char* read_at = "2026-07-14T08:00:00+00:00";

// A reading of `balance` after seven days of `daily` each: a runway of balance / daily days.
BalanceSnapshot reading(const char* status, std::optional<double> balance, double daily = 1) {
  BalanceSnapshot snapshot;
  snapshot.status = status;
  snapshot.balance = balance;
  // Stays the same whatever `daily` is; the weekly total below is what varies the runway.
  snapshot.today_cost = 1.28;
  snapshot.last7_days_cost = daily * 7;
  snapshot.updated_at = read_at;
  snapshot.as_of_date = Date{year{2026} / 7 / 14};
  return snapshot;
}

TEST(BarStatus, TheClassFollowsTheRunwayAndTheStatus) {
  // The expected percentages fit a bar of 30 days, rounded and capped at 100: 15 days give 50, 2.9
  // give 10 and 0.5 gives 2. Stale rows expect 0 although a balance of 10 at 1 a day would last 10
  // days. Exactly 3 days is still "ok"; the word changes below 3 and again below 1.
  struct Case {
    const char* what;
    BalanceSnapshot snapshot;
    const char* now;
    const char* class_word;
    bool figures_shown;
    int percentage;
  };
  const Case cases[] = {
      {"a month and more left", reading("ok", 45, 1), "2026-07-14T08:01:00Z", "ok", true, 100},
      {"15 days left: half the bar", reading("ok", 15, 1), "2026-07-14T08:01:00Z", "ok", true, 50},
      {"just 3 days left is not yet low", reading("ok", 3, 1), "2026-07-14T08:01:00Z", "ok", true, 10},
      {"under 3 days left", reading("ok", 2.9, 1), "2026-07-14T08:01:00Z", "low", true, 10},
      {"under 1 day left", reading("ok", 0.5, 1), "2026-07-14T08:01:00Z", "critical", true, 2},
      {"no spending: no runway", reading("ok", 10, 0), "2026-07-14T08:01:00Z", "ok", true, 0},
      {"stale figures, still shown", reading("stale", 10, 1), "2026-07-14T08:20:00Z", "stale", true, 0},
      {"stale figures past half an hour", reading("stale", 10, 1), "2026-07-14T08:31:00Z", "stale", false, 0},
      {"a refused key", reading("invalid_key", std::nullopt), "2026-07-14T08:01:00Z", "failure", false, 0},
      {"no key", not_connected_snapshot(), "2026-07-14T08:01:00Z", "not-connected", false, 0},
      {"no reading yet", BalanceSnapshot{}, "2026-07-14T08:01:00Z", "stale", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BarStatus status = bar_status(c.snapshot, "en", at(c.now), 0min);
    EXPECT_EQ(status.class_word, c.class_word);
    EXPECT_EQ(status.figures_shown, c.figures_shown);
    EXPECT_EQ(status.percentage, c.percentage);
    const OrderedJson json = json_of(status);
    EXPECT_EQ(json["class"], c.class_word);
    EXPECT_EQ(json["alt"], c.class_word);
    // Compared in both directions: the balance must be null when the figures are hidden and
    // present when they are shown.
    EXPECT_EQ(json["balance"].is_null(), !c.figures_shown) << "the figures go with the text";
  }
}

TEST(BarStatus, TheLineIsThePanelsLabelAndTooltipInOne) {
  // The good readings last 24.86 / 1.28, about 19.4 days, expected as 19. The balance is expected
  // with one decimal and today's cost with two. The first history row is 49 hours old, far past
  // the half hour after which the widget's own stale figures are hidden, yet its balance is still
  // expected.
  struct Case {
    const char* what;
    BalanceSnapshot snapshot;
    const char* language;
    const char* now;
    StatusSource source;
    const char* text;
  };
  const Case cases[] = {
      {"a good reading", reading("ok", 24.86, 1.28), "en", "2026-07-14T08:01:00Z", StatusSource::widget,
       "$24.9 · Today $1.28 · ≈ 19 days at the 7-day pace"},
      {"in Chinese", reading("ok", 24.86, 1.28), "zh-CN", "2026-07-14T08:01:00Z", StatusSource::widget,
       "$24.9 · 今日消费 $1.28 · 按近 7 日用量约可用 19 天"},
      {"stale figures with their age", reading("stale", 24.86, 1.28), "en", "2026-07-14T08:12:00Z",
       StatusSource::widget, "$24.9 · Today $1.28 · Data stale (12 min ago)"},
      {"no key", not_connected_snapshot(), "en", "2026-07-14T08:01:00Z", StatusSource::widget, "Not connected"},
      {"a failure's title", reading("key_disabled", std::nullopt), "en", "2026-07-14T08:01:00Z", StatusSource::widget,
       "API Key disabled"},
      {"from the history, however old", reading("stale", 24.86, 1.28), "en", "2026-07-16T09:00:00Z",
       StatusSource::history, "$24.9 · read 2 days ago · the widget is not running"},
      {"nothing in the history", reading("stale", std::nullopt), "en", "2026-07-16T09:00:00Z", StatusSource::history,
       "No reading yet · read 2 days ago · the widget is not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bar_status(c.snapshot, c.language, at(c.now), 0min, c.source).text, c.text);
  }
}

TEST(BarStatus, TheJsonIsValidWhateverTheTextsHoldAndNamesTheFiguresAsTheBridgeDoes) {
  BalanceSnapshot odd = reading("ok", 24.86, 1.28);
  odd.unit = "\xff\"\n\\";  // not UTF-8, a quote, a line end, a backslash
  const OrderedJson json = json_of(bar_status(odd, "en", at("2026-07-14T08:01:00Z"), 0min));
  // Indent -1 keeps the output on one line. The replace handler substitutes the invalid byte; with
  // the default strict handler dump would throw on it.
  const std::string line = json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one line";
  const OrderedJson back = OrderedJson::parse(line, nullptr, false);
  // Stops the test here, since parse was told not to throw and returns a discarded value that the
  // lookups below cannot use.
  ASSERT_FALSE(back.is_discarded()) << line;
  for (const char* field : {"text", "alt", "tooltip", "class", "percentage", "balance", "unit", "todayCost",
                            "runwayDays", "asOfDate", "updatedAt", "status"}) {
    // Uses contains because operator[] on a non-const object would insert a missing key as null.
    EXPECT_TRUE(back.contains(field)) << field;
  }
  EXPECT_EQ(back["balance"], 24.86);
  EXPECT_EQ(back["todayCost"], 1.28);
  EXPECT_EQ(back["asOfDate"], "2026-07-14");
  // The offset must stay spelled +00:00 as in the snapshot, not be rewritten as Z.
  EXPECT_EQ(back["updatedAt"], read_at);
  EXPECT_EQ(back["status"], "ok");
}

TEST(BarStatus, AgesInWords) {
  // 47 hours are still counted in hours, while 72 are given as days. A negative age, a reading
  // stamped 30 seconds ahead of the clock, reads as just now.
  struct Case {
    seconds age;
    const char* en;
    const char* zh;
  };
  const Case cases[] = {
      {seconds{20}, "just now", "刚刚"},   {minutes{12}, "12 min ago", "12 分钟前"},
      {hours{3}, "3 h ago", "3 小时前"},   {hours{47}, "47 h ago", "47 小时前"},
      {hours{72}, "3 days ago", "3 天前"}, {seconds{-30}, "just now", "刚刚"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(age_text(c.age, "en"), c.en);
    EXPECT_EQ(age_text(c.age, "zh-CN"), c.zh);
  }
}

}  // namespace
}  // namespace velaro
