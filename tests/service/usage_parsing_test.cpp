/*
 * Tests how a usage answer in JSON becomes either a balance snapshot or a status with a message,
 * and how a failed HTTP answer is classified. Most of the snapshot tests take a good answer,
 * change a part of it and pass it through parse, which hands over a fixed day so that the sums
 * over dates do not depend on the clock. failure_of turns either outcome into one comparable
 * value. The last tests call the two number readers and the failure classifier directly.
 */
#include "service/usage_parsing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "support/strict_json.hpp"

namespace velaro {

// Failed expectations show the status and the message.
void PrintTo(const StatusMessage& m, std::ostream* os) { *os << m.status << " / " << m.message; }

namespace {

using json = nlohmann::json;
using namespace std::chrono;

// For this day the month so far is 1 to 3 March, while the seven days reach back to 25 February,
// so the two sums cover different dates.
const Date march3{year{2025} / 3 / 3};
const StatusMessage format_changed{"format_changed", "Velaro response format has changed."};
const StatusMessage disabled{"key_disabled", "API Key is disabled."};

// A text that strict decoding refuses fails the test but still yields a null value, so the empty
// result is not dereferenced.
json body(const char* text) {
  auto value = decode_strict_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json();
}

// A good answer; each case below changes one part of it.
json good() {
  return body(R"({"mode":"quota_limited","balance":12.5,"unit":"EUR",
                  "usage":{"today":{"actual_cost":0.5,"requests":7}},"daily_usage":[]})");
}

std::variant<BalanceSnapshot, StatusMessage> parse(const json& b, Date day = march3) { return parse_snapshot(b, day); }

// Gives a snapshot the status "ok", so that a failure which did not happen shows as a plain
// mismatch instead of an exception from std::get.
StatusMessage failure_of(const std::variant<BalanceSnapshot, StatusMessage>& r) {
  return std::holds_alternative<StatusMessage>(r) ? std::get<StatusMessage>(r) : StatusMessage{"ok", ""};
}

TEST(ParseSnapshot, ReadsAGoodAnswer) {
  const auto r = parse(good());
  ASSERT_TRUE(std::holds_alternative<BalanceSnapshot>(r));
  const auto& s = std::get<BalanceSnapshot>(r);
  EXPECT_EQ(s.status, "ok");
  EXPECT_FALSE(s.message);
  EXPECT_EQ(s.balance, 12.5);
  EXPECT_EQ(s.unit, "EUR");
  EXPECT_EQ(s.today_cost, 0.5);
  EXPECT_EQ(s.today_requests, 7u);
  // An empty daily list gives sums of zero, not absent ones.
  EXPECT_EQ(s.month_cost, 0.0);
  EXPECT_EQ(s.last7_days_cost, 0.0);
  EXPECT_EQ(s.mode, "quota_limited");
  EXPECT_EQ(s.as_of_date, march3);
}

struct Edit {
  const char* label;
  const char* pointer;                    // JSON pointer to change in the good answer
  // A JSON null is a value too: nullptr writes null under the key, while nullopt deletes the key.
  std::optional<json> value;              // none removes the key
  std::optional<StatusMessage> expected;  // none: reads fine
};

TEST(ParseSnapshot, ClassifiesEachField) {
  // Some neighbouring rows differ only in letter case or type, because both matter. Only the exact
  // text "disabled" and a boolean false mark a disabled key; "Disabled" and the text "false" are
  // read past. A unit that is null or a number is tolerated, but a text must fit the pattern, and
  // eight capital letters still do while nine do not. A request count of 7.0 is refused although
  // it is whole.
  const Edit edits[] = {
      {"isValid false", "/isValid", false, disabled},
      {"isValid as text", "/isValid", "false", std::nullopt},
      {"status disabled", "/status", "disabled", disabled},
      {"status Disabled", "/status", "Disabled", std::nullopt},
      {"status DISABLED", "/status", "DISABLED", std::nullopt},
      {"mode unrestricted", "/mode", "unrestricted", std::nullopt},
      {"mode Unrestricted", "/mode", "Unrestricted", format_changed},
      {"mode quota-limited", "/mode", "quota-limited", format_changed},
      {"mode missing", "/mode", std::nullopt, format_changed},
      {"balance null", "/balance", nullptr, format_changed},
      {"balance negative", "/balance", -0.01, format_changed},
      {"balance negative zero", "/balance", -0.0, std::nullopt},
      {"balance text", "/balance", "12", format_changed},
      {"balance integer", "/balance", 12, std::nullopt},
      {"unit usd", "/unit", "usd", format_changed},
      {"unit empty", "/unit", "", format_changed},
      {"unit US$", "/unit", "US$", format_changed},
      {"unit nine letters", "/unit", "ABCDEFGHI", format_changed},
      {"unit eight letters", "/unit", "ABCDEFGH", std::nullopt},
      {"unit null", "/unit", nullptr, std::nullopt},
      {"unit number", "/unit", 5, std::nullopt},
      {"usage not object", "/usage", json::array(), format_changed},
      {"today missing", "/usage/today", std::nullopt, format_changed},
      {"today cost negative", "/usage/today/actual_cost", -1, format_changed},
      {"requests 7.0", "/usage/today/requests", 7.0, format_changed},
      {"requests -1", "/usage/today/requests", -1, format_changed},
      {"requests text", "/usage/today/requests", "7", format_changed},
      {"requests max", "/usage/today/requests", 18446744073709551615ull, std::nullopt},
      {"daily missing", "/daily_usage", std::nullopt, format_changed},
      {"daily object", "/daily_usage", json::object(), format_changed},
      {"day without date", "/daily_usage", json::parse(R"([{"actual_cost":1}])"), format_changed},
      {"impossible date", "/daily_usage", json::parse(R"([{"date":"2025-02-30","actual_cost":1}])"), format_changed},
      {"negative day cost", "/daily_usage", json::parse(R"([{"date":"2025-03-01","actual_cost":-1}])"), format_changed},
      {"day as number", "/daily_usage", json::parse(R"([{"date":20250301,"actual_cost":1}])"), format_changed},
  };
  for (const auto& e : edits) {
    json b = good();
    const json::json_pointer at(e.pointer);
    if (e.value) {
      // Writing through a pointer adds the key if the good answer lacks it, as with /isValid and
      // /status.
      b[at] = *e.value;
    } else {
      // A member is erased through its parent: for /usage/today the parent is /usage and the key
      // is "today".
      b[at.parent_pointer()].erase(at.back());
    }
    const auto r = parse(b);
    if (e.expected) {
      EXPECT_EQ(failure_of(r), *e.expected) << e.label;
    } else {
      EXPECT_TRUE(std::holds_alternative<BalanceSnapshot>(r)) << e.label << ": " << failure_of(r).status;
    }
  }
}

TEST(ParseSnapshot, DisabledMarksWinOverEverythingElse) {
  // This body has no mode, balance or usage, so the disabled mark must be looked at before the
  // other fields are required.
  EXPECT_EQ(failure_of(parse(body(R"({"isValid":false})"))), disabled);
  EXPECT_EQ(failure_of(parse(body(R"({"status":"disabled","mode":"other"})"))), disabled);
  EXPECT_EQ(failure_of(parse(body(R"([1,2])"))), format_changed);
  // An error code inside the body is not a disabled mark; codes like this one are told apart by
  // http_failure.
  EXPECT_EQ(failure_of(parse(body(R"({"code":"INVALID_API_KEY"})"))), format_changed);
}

TEST(ParseSnapshot, BalanceFallsBackToRemainingOnlyWhenAbsent) {
  json b = good();
  b.erase("balance");
  b["remaining"] = 3;
  EXPECT_EQ(std::get<BalanceSnapshot>(parse(b)).balance, 3.0);
  // A null balance counts as present, so remaining, which is still 3 here, must not take its
  // place.
  b["balance"] = nullptr;
  EXPECT_EQ(failure_of(parse(b)), format_changed);
  b.erase("balance");
  b.erase("remaining");
  EXPECT_EQ(failure_of(parse(b)), format_changed);
}

TEST(ParseSnapshot, UnitDefaultsToUsd) {
  json b = good();
  b.erase("unit");
  EXPECT_EQ(std::get<BalanceSnapshot>(parse(b)).unit, "USD");
}

TEST(ParseSnapshot, SumsMonthAndSevenDays) {
  json b = good();
  b["daily_usage"] = json::parse(R"([
      {"date":"2025-02-24","actual_cost":1},
      {"date":"2025-02-25","actual_cost":2},
      {"date":"2025-03-01","actual_cost":4},
      {"date":"2025-03-03","actual_cost":8},
      {"date":"2025-03-04","actual_cost":16}])");
  // With 3 March as the day, the month takes 4 + 8 = 12. The seven days run from 25 February to 3
  // March and take 2 + 4 + 8 = 14. 24 February lies one day before that window, and 4 March lies
  // after the day, so it is in neither sum.
  const auto s = std::get<BalanceSnapshot>(parse(b));
  EXPECT_EQ(s.month_cost, 12.0);
  EXPECT_EQ(s.last7_days_cost, 14.0);
  EXPECT_EQ(s.today_cost, 0.5);  // only from usage.today
  // Every day is kept as read, the ones outside both sums too, for the history.
  const std::vector<DailyCost> days{{year{2025} / 2 / 24, 1},
                                    {year{2025} / 2 / 25, 2},
                                    {year{2025} / 3 / 1, 4},
                                    {year{2025} / 3 / 3, 8},
                                    {year{2025} / 3 / 4, 16}};
  EXPECT_EQ(s.daily_costs, days);

  // March of another year must not count, and a date listed twice counts twice: the month is 1 + 2
  // + 3 = 6, and the window from 25 to 31 March is 2 + 3 = 5.
  b["daily_usage"] = json::parse(R"([{"date":"2024-03-15","actual_cost":5},{"date":"2025-03-15","actual_cost":1},
                                     {"date":"2025-03-31","actual_cost":2},{"date":"2025-03-31","actual_cost":3}])");
  const auto end_of_march = std::get<BalanceSnapshot>(parse(b, Date{year{2025} / 3 / 31}));
  EXPECT_EQ(end_of_march.month_cost, 6.0);
  EXPECT_EQ(end_of_march.last7_days_cost, 5.0);
}

TEST(ParseSnapshot, SumsThatOverflowAreAFormatChange) {
  // Each cost alone is finite; two of them add up past the largest double.
  const Date march20{year{2025} / 3 / 20};
  // Each row puts its two costs in a chosen sum by their dates. For 20 March the window starts on
  // 14 March, so 1 and 2 March are in the month alone; for 3 March, 26 and 27 February are in the
  // window alone. The largest double is about 1.8e308, so 1e308 twice overflows, while 1e308 +
  // 7e307 = 1.7e308 still fits.
  struct Case {
    const char* label;
    Date day;
    const char* daily_usage;
    std::optional<StatusMessage> expected;  // none: reads fine
  } cases[] = {
      {"in both sums", march3,
       R"([{"date":"2025-03-02","actual_cost":1e308},{"date":"2025-03-03","actual_cost":1e308}])", format_changed},
      {"in the month sum only (before the window)", march20,
       R"([{"date":"2025-03-01","actual_cost":1e308},{"date":"2025-03-02","actual_cost":1e308}])", format_changed},
      {"in the seven-day sum only (the month before)", march3,
       R"([{"date":"2025-02-26","actual_cost":1e308},{"date":"2025-02-27","actual_cost":1e308}])", format_changed},
      {"in no sum (after the day)", march3,
       R"([{"date":"2025-03-04","actual_cost":1e308},{"date":"2025-03-05","actual_cost":1e308}])", std::nullopt},
      {"large but finite", march3,
       R"([{"date":"2025-03-02","actual_cost":1e308},{"date":"2025-03-03","actual_cost":7e307}])", std::nullopt},
  };
  for (const auto& c : cases) {
    json b = good();
    b["daily_usage"] = json::parse(c.daily_usage);
    const auto r = parse(b, c.day);
    if (c.expected) {
      EXPECT_EQ(failure_of(r), *c.expected) << c.label;
    } else {
      ASSERT_TRUE(std::holds_alternative<BalanceSnapshot>(r)) << c.label << ": " << failure_of(r).status;
      const auto& s = std::get<BalanceSnapshot>(r);
      // The sum is tested for presence first, since dereferencing an empty optional is undefined.
      EXPECT_TRUE(s.month_cost && std::isfinite(*s.month_cost)) << c.label;
      EXPECT_TRUE(s.last7_days_cost && std::isfinite(*s.last7_days_cost)) << c.label;
    }
  }
}

TEST(FiniteNonnegative, AcceptsOnlyUsableAmounts) {
  const json values = json::parse(R"([0, -0.0, 1.5, 18446744073709551615, -1, "1", null, true])");
  // These match the array above by position. -0.0 equals 0.0 in the comparison, so a lost sign
  // would not be noticed, only a refusal.
  const std::optional<double> expected[] = {0.0,          -0.0,         1.5,          18446744073709551615.0,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(finite_nonnegative(&values[i]), expected[i]) << i;
  // Callers may pass a null pointer; it gives no amount, just as an unusable value does.
  EXPECT_EQ(finite_nonnegative(nullptr), std::nullopt);
}

TEST(NonnegativeInteger, AcceptsOnlyPlainIntegersThatFit) {
  // 18446744073709551615 is the largest 64-bit unsigned value and the next number no longer fits,
  // so it must be refused rather than wrapped to 0 or rounded. 5.0 and 5e0 are whole but not
  // written as plain integers, so they are refused as well.
  const json values = *decode_strict_json(R"([0, 7, 18446744073709551615, 18446744073709551616, 5.0, 5e0, -1, "7"])");
  const std::optional<std::uint64_t> expected[] = {
      0u, 7u, 18446744073709551615ull, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(nonnegative_integer(&values[i]), expected[i]) << i;
}

TEST(HttpFailure, BodyCodeWinsThenStatus) {
  // The rows fix an order. A known code in the body decides, in any letter case and whatever the
  // status. A top-level code that is text hides error.code even if it is unknown: with "SOMETHING"
  // the status 403 decides, not USER_INACTIVE. A top-level code that is no text, such as 5, lets
  // error.code through. A body that is not an object is passed over, and the status decides.
  struct Case {
    std::uint16_t status;
    const char* body;  // nullptr: no body
    const char* expected_status;
    const char* expected_message;
  } cases[] = {
      {401, R"({"code":"INVALID_API_KEY"})", "invalid_key", "API Key is invalid."},
      {500, R"({"error":{"code":"user_inactive"}})", "key_disabled", "API Key is disabled."},
      {403, R"({"code":"SOMETHING","error":{"code":"USER_INACTIVE"}})", "access_denied",
       "Current IP is not allowed by this API Key."},
      {500, R"({"code":"ACCESS_DENIED"})", "access_denied", "Current IP is not allowed by this API Key."},
      {503, R"({"code":"Api_Key_Disabled"})", "key_disabled", "API Key is disabled."},
      {418, R"({"code":"USER_NOT_FOUND"})", "invalid_key", "API Key is invalid."},
      {400, R"({"error":{"code":"API_KEY_REQUIRED"}})", "invalid_key", "API Key is invalid."},
      {404, R"({"code":5,"error":{"code":"USER_INACTIVE"}})", "key_disabled", "API Key is disabled."},
      {429, nullptr, "unavailable", "Request rate limited. It will retry automatically."},
      {401, nullptr, "invalid_key", "API Key is invalid."},
      {403, R"(["ACCESS_DENIED"])", "access_denied", "Current IP is not allowed by this API Key."},
      {302, nullptr, "unavailable", "Velaro is temporarily unavailable."},
      {404, R"({"code":"NOPE"})", "unavailable", "Velaro is temporarily unavailable."},
      {502, R"("USER_INACTIVE")", "unavailable", "Velaro is temporarily unavailable."},
  };
  for (const auto& c : cases) {
    const auto parsed = c.body ? decode_strict_json(c.body) : std::nullopt;
    // The pointer refers into parsed, which therefore has to live until the call returns; a case
    // without a body passes null.
    const auto result = http_failure(c.status, parsed ? &*parsed : nullptr);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(result, (StatusMessage{c.expected_status, c.expected_message}))
        << c.status << " " << (c.body ? c.body : "");
  }
}

}  // namespace
}  // namespace velaro
