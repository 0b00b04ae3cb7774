/*
 * Pins the JSON text written for the records, what the two readers accept, and the small rules on
 * snapshots, languages and cache age. Written text is compared exactly, so key order, explicit
 * nulls and number form all count. The readers get raw text and must return either the expected
 * record or a failure; they refuse wrong types and repeated keys but let unknown keys pass. Fixed
 * dates and times are used wherever a whole text is compared.
 */
#include "profiles/models.hpp"

#include <gtest/gtest.h>

namespace velaro {
namespace {

using namespace std::chrono;

const Date march31{year{2025} / 3 / 31};

// YYYY-MM-DDTHH:MM:SS, then no fraction or one of 3, 6 or 9 digits, then +00:00.
bool looks_like_utc_time(const std::string& text) {
  // A 'd' stands for any digit; every other character must match itself.
  const std::string shape = "dddd-dd-ddTdd:dd:dd";
  // This check must come first: the shape has 19 characters and the offset 6, so a text under 25
  // would make the loop read past its end and the length below wrap around.
  if (text.size() < shape.size() + 6 || !text.ends_with("+00:00")) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // The cast is needed because char may be signed, and isdigit is undefined for negative values
    // other than EOF.
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
  }
  // Takes what lies between the seconds and the offset, dot included:
  // "2025-03-31T17:00:00.500+00:00" leaves ".500", which gives 3 digits.
  const std::string fraction = text.substr(shape.size(), text.size() - shape.size() - 6);
  if (fraction.empty()) return true;
  // Cannot wrap, since an empty fraction has already returned. A lone "." gives 0 digits and is
  // refused by the next check.
  const std::size_t digits = fraction.size() - 1;
  if (fraction[0] != '.' || (digits != 3 && digits != 6 && digits != 9)) return false;
  for (std::size_t i = 1; i < fraction.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(fraction[i]))) return false;
  }
  return true;
}

// Absent amounts are written as null instead of being left out, so a failed snapshot and a good
// one have the same keys.
TEST(BalanceSnapshotJson, WritesAllTwelveKeysInOrderWithNulls) {
  BalanceSnapshot failed =
      BalanceSnapshot::failure("unavailable", "Request rate limited. It will retry automatically.", march31);
  // failure() stamps the current time, so it is overwritten here to make the text below
  // predictable.
  failed.updated_at = "2025-03-31T17:00:00+00:00";
  failed.retry_after_seconds = 120;
  EXPECT_EQ(compact_json(failed),
            R"({"balance":null,"unit":"USD","todayCost":null,"todayRequests":null,"monthCost":null,)"
            R"("last7DaysCost":null,"asOfDate":"2025-03-31","mode":null,"updatedAt":"2025-03-31T17:00:00+00:00",)"
            R"("status":"unavailable","message":"Request rate limited. It will retry automatically.",)"
            R"("retryAfterSeconds":120})");

  BalanceSnapshot good;
  good.balance = 12.5;
  good.unit = "EUR";
  good.today_cost = 0.25;
  // This is 2^64 - 1, the largest unsigned 64-bit value. It must come out digit for digit; a
  // detour through double would round it up to 18446744073709551616.
  good.today_requests = 18446744073709551615ull;
  // A whole amount keeps its decimal part in the output, 3.0 and not 3.
  good.month_cost = 3.0;
  good.last7_days_cost = 0.0;
  good.as_of_date = march31;
  good.mode = "unrestricted";
  // The writer passes this string through unchanged, even with a one-digit fraction that
  // looks_like_utc_time would refuse.
  good.updated_at = "2025-03-31T17:00:00.5+00:00";
  good.status = "ok";
  EXPECT_EQ(compact_json(good),
            R"({"balance":12.5,"unit":"EUR","todayCost":0.25,"todayRequests":18446744073709551615,"monthCost":3.0,)"
            R"("last7DaysCost":0.0,"asOfDate":"2025-03-31","mode":"unrestricted",)"
            R"("updatedAt":"2025-03-31T17:00:00.5+00:00","status":"ok","message":null,"retryAfterSeconds":null})");
}

TEST(BalanceSnapshot, FailureCarriesNoAmountsAndIsMadeNow) {
  const auto s = BalanceSnapshot::failure("invalid_key", "API Key is invalid.", march31);
  // These tests ask whether a value is present, not whether it is zero, so a failure that reported
  // an amount of 0.0 would be caught.
  EXPECT_FALSE(s.balance || s.today_cost || s.today_requests || s.month_cost || s.last7_days_cost || s.mode);
  EXPECT_EQ(s.unit, "USD");
  EXPECT_EQ(s.message, "API Key is invalid.");
  EXPECT_TRUE(looks_like_utc_time(s.updated_at)) << s.updated_at;
}

TEST(BalanceSnapshot, NotConnectedIsDatedByTheServiceDay) {
  const auto s = not_connected_snapshot();
  EXPECT_EQ(s.status, "not_connected");
  EXPECT_EQ(s.message, "Connect an API Key to continue.");
  EXPECT_EQ(s.as_of_date, service_day());
}

TEST(ApiKeySettingsJson, PrettyFormHasTwoSpacesAndNoFinalNewline) {
  ApiKeySettings settings{
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      {{"67e55044-10b1-426f-9247-bb680e5fe0c8", "工作", "2025-01-01T00:00:00+00:00", std::nullopt}}};
  EXPECT_EQ(pretty_json(settings),
            "{\n"
            "  \"activeProfileId\": \"67e55044-10b1-426f-9247-bb680e5fe0c8\",\n"
            "  \"profiles\": [\n"
            "    {\n"
            "      \"id\": \"67e55044-10b1-426f-9247-bb680e5fe0c8\",\n"
            "      \"name\": \"工作\",\n"
            "      \"createdAt\": \"2025-01-01T00:00:00+00:00\",\n"
            "      \"lastVerifiedAt\": null\n"
            "    }\n"
            "  ]\n"
            "}");
  // An empty list is written as [], while an absent active id is written as null.
  EXPECT_EQ(compact_json(ApiKeySettings{}), R"({"activeProfileId":null,"profiles":[]})");
}

TEST(OtherRecordsJson, KeyOrder) {
  EXPECT_EQ(compact_json(WidgetPreferences{}),
            R"({"locked":false,"alwaysOnTop":true,"stayExpanded":false,"language":"zh-CN"})");
  EXPECT_EQ(compact_json(ConnectionState{}), R"({"connected":false,"activeProfileId":null})");
  ApiKeyMutationResult result{ApiKeySettings{}, BalanceSnapshot::failure("x", "y", march31)};
  const std::string text = compact_json(result);
  // Only the start is compared, because the snapshot inside carries the time of the failure()
  // call.
  EXPECT_TRUE(text.starts_with(R"({"settings":{"activeProfileId":null,"profiles":[]},"snapshot":{"balance":null,)"))
      << text;
}

struct PreferencesCase {
  const char* text;
  std::optional<WidgetPreferences> read;
};

// Absent and null are different here: without alwaysOnTop the default true applies, but an
// explicit null refuses the whole document. No type is converted, so 1 and "true" are not
// booleans. A repeated key is refused even when both values agree, and even inside an unknown
// object. The language "fr" is returned as read, because reducing it to a supported one is left to
// normalized().
TEST(ReadWidgetPreferences, RequiresLockedAndDefaultsTheRest) {
  const PreferencesCase cases[] = {
      {R"({"locked":true})", WidgetPreferences{true, true, false, "zh-CN"}},
      {R"({"locked":false,"alwaysOnTop":false,"stayExpanded":true,"language":"en"})",
       WidgetPreferences{false, false, true, "en"}},
      {R"({"locked":false,"language":"fr","extra":[1,2]})", WidgetPreferences{false, true, false, "fr"}},
      {R"({})", std::nullopt},
      {R"({"alwaysOnTop":true})", std::nullopt},
      {R"({"locked":null})", std::nullopt},
      {R"({"locked":"true"})", std::nullopt},
      {R"({"locked":1})", std::nullopt},
      {R"({"locked":true,"alwaysOnTop":null})", std::nullopt},
      {R"({"locked":true,"language":null})", std::nullopt},
      {R"({"locked":true,"language":5})", std::nullopt},
      {R"({"locked":true,"locked":true})", std::nullopt},
      {R"({"locked":true,"x":{"y":1,"y":2}})", std::nullopt},
      {R"([true])", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = parse_widget_preferences(c.text);
    ASSERT_EQ(read.ok(), c.read.has_value()) << c.text;
    if (read) {
      EXPECT_EQ(*read, *c.read) << c.text;
    }
  }
}

// The match is exact and case-sensitive, so "EN", "en-US" and even "zh-cn" all fall back to
// "zh-CN".
TEST(WidgetPreferences, NormalizedKeepsOnlyTheTwoLanguages) {
  const std::pair<const char*, const char*> cases[] = {{"zh-CN", "zh-CN"}, {"en", "en"},       {"fr", "zh-CN"},
                                                       {"EN", "zh-CN"},    {"en-US", "zh-CN"}, {"", "zh-CN"},
                                                       {"zh-cn", "zh-CN"}};
  for (const auto& [in, out] : cases) {
    // The three flags are the opposite of their defaults, so a normalized() that reset the whole
    // record instead of the language alone would fail below.
    WidgetPreferences p{true, false, true, in};
    const auto n = std::move(p).normalized();
    EXPECT_EQ(n.language, out) << in;
    EXPECT_TRUE(n.locked);
    EXPECT_FALSE(n.always_on_top);
    EXPECT_TRUE(n.stay_expanded);
  }
}

// Both top-level keys may be missing, but a profile needs id, name and createdAt as strings. One
// bad profile refuses the whole document instead of being dropped. The reader does not require a
// UUID, so "a" passes as an id; that rule belongs to normalize_key_settings.
TEST(ReadApiKeySettings, AcceptsOptionalsAndRejectsBadProfiles) {
  const ApiKeyProfile unverified{"a", "n", "t", std::nullopt};
  struct Case {
    const char* text;
    std::optional<ApiKeySettings> read;  // none: refused
  } cases[] = {
      {R"({})", ApiKeySettings{}},
      {R"({"activeProfileId":null,"profiles":[]})", ApiKeySettings{}},
      {R"({"profiles":[{"id":"a","name":"n","createdAt":"t"}]})", ApiKeySettings{std::nullopt, {unverified}}},
      {R"({"profiles":[{"id":"a","name":"n","createdAt":"t","lastVerifiedAt":null}],"more":1})",
       ApiKeySettings{std::nullopt, {unverified}}},
      {R"({"activeProfileId":"b","profiles":[{"id":"a","name":"n","createdAt":"t"},)"
       R"({"id":"b","name":"m","createdAt":"u","lastVerifiedAt":"v"}]})",
       ApiKeySettings{"b", {unverified, {"b", "m", "u", "v"}}}},
      {R"({"profiles":[{"id":"a","name":"n"}]})", std::nullopt},
      {R"({"profiles":[{"id":"a","name":"n","createdAt":null}]})", std::nullopt},
      {R"({"profiles":[{"id":null,"name":"n","createdAt":"t"}]})", std::nullopt},
      {R"({"profiles":[{"id":"a","name":"n","createdAt":"t","lastVerifiedAt":5}]})", std::nullopt},
      {R"({"profiles":null})", std::nullopt},
      {R"({"profiles":{}})", std::nullopt},
      {R"({"profiles":["a"]})", std::nullopt},
      {R"({"activeProfileId":7})", std::nullopt},
      {R"({"profiles":[{"id":"a","id":"b","name":"n","createdAt":"t"}]})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = parse_api_key_settings(c.text);
    ASSERT_EQ(read.ok(), c.read.has_value()) << c.text;
    if (read) {
      EXPECT_EQ(*read, *c.read) << c.text;
    }
  }

  // Goes from text to record and back: the missing lastVerifiedAt returns as an explicit null.
  const auto read = parse_api_key_settings(R"({"profiles":[{"id":"a","name":"n","createdAt":"t"}]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(compact_json(*read),
            R"({"activeProfileId":null,"profiles":[{"id":"a","name":"n","createdAt":"t","lastVerifiedAt":null}]})");
}

// The bracket cases would risk exhausting the stack if nesting were followed without a bound.
// 1e400 is refused because a double ends near 1.8e308, whereas integers too large for 64 bits are
// accepted in a key that neither reader uses. The length 16 for the NUL case is explicit because
// the document takes 15 bytes and a plain literal would be cut at the NUL.
TEST(ReadersSurviveHostileInput, GiveTheirAnswerWithoutCrashing) {
  struct Case {
    const char* label;
    std::string text;
    bool accepted;  // by both readers, as a locked card and empty settings
  } cases[] = {
      {"a megabyte of [", std::string(1 << 20, '['), false},
      {"deep but balanced", std::string(100000, '[') + std::string(100000, ']'), false},
      {"invalid UTF-8", "{\"locked\":true,\"language\":\"\xFF\xFE\"}", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"locked\":true}", false},
      {"NUL after the document", std::string("{\"locked\":true}\0", 16), false},
      {"number beyond double", R"({"locked":true,"n":1e400})", false},
      {"2^64 in an unknown key", R"({"locked":true,"n":18446744073709551616})", true},
      {"huge negative in an unknown key", R"({"locked":true,"n":-99999999999999999999999})", true},
  };
  for (const auto& c : cases) {
    const auto preferences = parse_widget_preferences(c.text);
    // The same text goes to both readers. To this one "locked" is just an unknown key, so an
    // accepted text yields empty settings.
    const auto settings = parse_api_key_settings(c.text);
    ASSERT_EQ(preferences.ok(), c.accepted) << c.label;
    ASSERT_EQ(settings.ok(), c.accepted) << c.label;
    if (c.accepted) {
      EXPECT_EQ(*preferences, (WidgetPreferences{true, true, false, "zh-CN"})) << c.label;
      EXPECT_EQ(*settings, ApiKeySettings{}) << c.label;
    }
  }
}

TEST(CachedSnapshot, FreshOnlyForTheSameProfileAndYoungerThanTheLimit) {
  // The clock reading is passed in as an argument, so an arbitrary starting point works and the
  // test never has to wait.
  const MonoTime stored{};
  const CachedSnapshot cached{BalanceSnapshot::failure("unavailable", "m", march31), "p1", stored};
  // The limit is exclusive: at 29999 ms the snapshot is still fresh, at exactly 30 s it is not.
  // Ids are compared with case, so "P1" fails even at age zero.
  EXPECT_TRUE(cached.fresh_for_profile("p1", seconds{30}, stored + milliseconds{29999}));
  EXPECT_FALSE(cached.fresh_for_profile("p1", seconds{30}, stored + seconds{30}));
  EXPECT_FALSE(cached.fresh_for_profile("P1", seconds{30}, stored));
  EXPECT_FALSE(cached.fresh_for_profile("p2", seconds{30}, stored));
}

}  // namespace
}  // namespace velaro
