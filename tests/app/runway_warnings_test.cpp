/*
 * Checks the warnings that a balance is about to run out, from the rule for one reading up to the
 * file that keeps the warnings given. next_runway_warning decides from the mark remembered and the
 * days left. note_reading follows the readings of several profiles and keeps their marks in a
 * RunwayWarnings map, which is saved and loaded so that a restart does not repeat a warning. The
 * wording of the warning is checked apart from this.
 */
#include "app/runway_warnings.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/notification_state_file.hpp"
#include "profiles/settings_files.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::read_text;
using testing::TempFolder;
using testing::write_text;

constexpr auto none = std::nullopt;

// In expected, the first value is the mark to warn about now, if any, and the second the mark to
// remember for the next reading.
struct Crossing {
  const char* label;
  std::optional<int> remembered;
  std::optional<double> days;
  RunwayWarningStep expected;
};

// The marks are 3 days and 1 day, and a warning needs a value strictly below one. A fall from
// plenty to 0.2 days warns once, for 1 day, not once for each mark. A rise to 1.5 days goes back
// to remembering 3, so a new fall below 1 day warns again.
TEST(RunwayWarnings, WarnOncePerCrossingOfEachMark) {
  const std::vector<Crossing> cases = {
      {"plenty left", none, 12.0, {none, none}},
      {"exactly 3 days is not below", none, 3.0, {none, none}},
      {"falls below 3 days", none, 2.9, {3, 3}},
      {"stays below 3 days", 3, 2.0, {none, 3}},
      {"exactly 1 day is not below", 3, 1.0, {none, 3}},
      {"falls below 1 day", 3, 0.5, {1, 1}},
      {"stays below 1 day", 1, 0.0, {none, 1}},
      {"rises above 1 day: that mark may warn again", 1, 1.5, {none, 3}},
      {"falls straight below 1 day: one warning", none, 0.2, {1, 1}},
      {"rises above 3 days: both marks may warn again", 1, 4.0, {none, none}},
      {"no estimate keeps what was remembered", 3, none, {none, 3}},
      {"no estimate with nothing remembered", none, none, {none, none}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_runway_warning(c.remembered, c.days), c.expected) << c.label;
  }
}

BalanceSnapshot reading(double balance, double last7_days_cost, std::string status = "ok") {
  BalanceSnapshot snapshot;
  snapshot.balance = balance;
  snapshot.last7_days_cost = last7_days_cost;
  snapshot.status = std::move(status);
  return snapshot;
}

TEST(RunwayWarnings, ReadingsOfEachProfileAreFollowedApart) {
  RunwayWarnings warnings;
  // 7 dollars a week is one dollar a day.
  EXPECT_EQ(note_reading(warnings, "a", reading(5, 7)), none);
  // 2.5 dollars at one dollar a day is 2.5 days, below the mark of 3. The same reading for b warns
  // too, because b has a mark of its own.
  EXPECT_EQ(note_reading(warnings, "a", reading(2.5, 7)), 3);
  EXPECT_EQ(note_reading(warnings, "b", reading(2.5, 7)), 3);
  EXPECT_EQ(note_reading(warnings, "a", reading(2, 7)), none);
  EXPECT_EQ(note_reading(warnings, "a", reading(2, 7, "stale")), none);
  EXPECT_EQ(note_reading(warnings, "a", reading(0.5, 7)), 1);
  EXPECT_EQ(note_reading(warnings, "a", reading(0.4, 7)), none);
  // The extra parentheses keep the macro from taking the commas inside the braces as separators of
  // its arguments.
  EXPECT_EQ(warnings, (RunwayWarnings{{"a", 1}, {"b", 3}}));
  // 50 days is above both marks, so b's entry is taken out of the map, not kept with an empty
  // mark.
  EXPECT_EQ(note_reading(warnings, "b", reading(50, 7)), none);
  EXPECT_EQ(warnings, (RunwayWarnings{{"a", 1}}));
}

TEST(RunwayWarnings, ARemovedProfileIsForgotten) {
  RunwayWarnings warnings{{"kept", 3}, {"removed", 1}};
  ApiKeySettings settings;
  settings.profiles.push_back(ApiKeyProfile{"kept", "Main", "2026-07-14T00:00:00Z", std::nullopt});
  forget_removed_profiles(warnings, settings);
  EXPECT_EQ(warnings, (RunwayWarnings{{"kept", 3}}));
}

TEST(RunwayWarnings, TextHoldsTheBalanceTheRunwayAndTheKey) {
  // Days are written whole: 2.5 becomes 2, while 0.42, being under one day, gets words of its own
  // instead of 0.
  EXPECT_EQ(runway_warning_text(2.5, "USD", 2.5, "Main", "en"),
            (RunwayWarningText{"Velaro balance running low", "Balance $2.50 · ≈ 2 days at the 7-day pace\nKey: Main"}));
  EXPECT_EQ(runway_warning_text(0.42, "USD", 0.42, "主账号", "zh-CN"),
            (RunwayWarningText{"Velaro 余额即将用完", "余额 $0.42 · 按近 7 日用量可用不足 1 天\nKey：主账号"}));
}

// The balance reads as on the card: in its own unit, rounded the card's way.
TEST(RunwayWarnings, TheBalanceIsWrittenAsTheCardWritesIt) {
  struct Case {
    double balance;
    const char* unit;
    const char* body;
  };
  // 0.125 is an exact tie and goes up to 0.13; CHF has no sign here, so its code and a no-break
  // space stand before the figure.
  const Case cases[] = {
      {0.125, "USD", "Balance $0.13 · < 1 day at the 7-day pace\nKey: Main"},
      {0.42, "EUR", "Balance €0.42 · < 1 day at the 7-day pace\nKey: Main"},
      {0.42, "CHF", "Balance CHF\u00a00.42 · < 1 day at the 7-day pace\nKey: Main"},
  };
  for (const Case& c : cases) EXPECT_EQ(runway_warning_text(c.balance, c.unit, 0.5, "Main", "en").body, c.body);
}

TEST(NotificationStateFile, KeepsTheWarningsAcrossARestart) {
  TempFolder folder;
  const auto file = folder / notification_state_file_name;
  EXPECT_EQ(load_runway_warnings(file), RunwayWarnings{});
  ASSERT_TRUE(save_runway_warnings(file, {{"a", 1}, {"b", 3}}));
  EXPECT_EQ(load_runway_warnings(file), (RunwayWarnings{{"a", 1}, {"b", 3}}));
  // Looks at the raw text: a renamed key would still pass a save and load by the same code, yet
  // lose the marks in files already written.
  EXPECT_NE(read_text(file).find("\"runwayWarnedBelow\""), std::string::npos);
  // A write cut off between its two renames leaves only the backup.
  ASSERT_TRUE(save_runway_warnings(file, {{"a", 3}}));
  std::filesystem::remove(file);
  EXPECT_EQ(load_runway_warnings(file), (RunwayWarnings{{"a", 1}, {"b", 3}}));
}

TEST(NotificationStateFile, AnUnreadableFileCountsAsNoWarningGiven) {
  TempFolder folder;
  const auto file = folder / notification_state_file_name;
  // Empty, cut short, the wrong type at the top, the wrong type inside, and the key missing: each
  // must load as an empty map.
  for (const char* text : {"", "{", "[]", R"({"runwayWarnedBelow":[]})", R"({"other":{"a":3}})"}) {
    write_text(file, text);
    EXPECT_EQ(load_runway_warnings(file), RunwayWarnings{}) << text;
  }
  // Only the two marks are kept; other values of a hand-edited file are dropped.
  write_text(file, R"({"runwayWarnedBelow":{"a":3,"b":2,"c":"1","d":1,"e":4294967297}})");
  // 2 is not a mark, "1" is a string, and 4294967297 is 2^32 + 1, which would pass as 1 if it were
  // cut to 32 bits.
  EXPECT_EQ(load_runway_warnings(file), (RunwayWarnings{{"a", 3}, {"d", 1}}));
}

}  // namespace
}  // namespace velaro
