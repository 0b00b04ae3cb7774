/*
 * Known UTC instants, built by utc(), are turned into service days and RFC 3339 text, and texts
 * are parsed back into instants or dates. The tables concentrate on day boundaries, leap days and
 * near-miss spellings that must be refused.
 */
#include "support/time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace velaro {
namespace {

using namespace std::chrono;

// The parts are simply added up, so a second of 60 carries over: 23:59:60 on 2024-02-29 is
// midnight on 2024-03-01.
WallTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds fraction = {}) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + fraction;
}

// The day turns at 16:00 UTC, which is midnight eight hours ahead: 15:59:59 still belongs to March
// 31, 16:00:00 to April 1.
TEST(ServiceDay, IsTheDateAtUtcPlusEight) {
  struct Case {
    WallTime now;
    const char* day;
  } cases[] = {
      {utc(2025, 3, 31, 17, 0, 0), "2025-04-01"},  {utc(2025, 3, 31, 15, 59, 59), "2025-03-31"},
      {utc(2025, 3, 31, 16, 0, 0), "2025-04-01"},  {utc(2024, 12, 31, 16, 0, 0), "2025-01-01"},
      {utc(2024, 2, 28, 16, 30, 0), "2024-02-29"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_date(service_day_at(c.now)), c.day);
}

TEST(ServiceDay, IgnoresTheMachineTimeZone) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer; old itself is used later only to tell
  // whether TZ was set.
  const std::string saved = old ? old : "";
  // At this instant it is still March 31 in Los Angeles and in UTC, so a result taken from local
  // time would differ from the expected day.
  for (const char* zone : {"America/Los_Angeles", "Pacific/Kiritimati", "UTC"}) {
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(format_date(service_day_at(utc(2025, 3, 31, 17, 0, 0))), "2025-04-01") << zone;
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The fraction is left out when zero, and otherwise takes three, six or nine digits, the fewest
// that hold it exactly.
TEST(Rfc3339, WritesOffsetAndNeededFractionDigits) {
  EXPECT_EQ(rfc3339_utc(utc(2025, 3, 31, 17, 0, 0)), "2025-03-31T17:00:00+00:00");
  EXPECT_EQ(rfc3339_utc(utc(2025, 3, 31, 17, 0, 0, milliseconds{120})), "2025-03-31T17:00:00.120+00:00");
  EXPECT_EQ(rfc3339_utc(utc(2025, 1, 2, 3, 4, 5, microseconds{6})), "2025-01-02T03:04:05.000006+00:00");
  EXPECT_EQ(rfc3339_utc(utc(2025, 1, 2, 3, 4, 5, nanoseconds{7})), "2025-01-02T03:04:05.000000007+00:00");
}

// Offsets are subtracted: 10:30 at -05:30 is 16:00 UTC. Digits past the ninth are cut off, so
// .1234567891 gives 123456789 nanoseconds.
TEST(Rfc3339, ReadsTheServiceTimesAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::optional<WallTime> time;
  } cases[] = {
      {"2025-03-31T16:00:00Z", utc(2025, 3, 31, 16, 0, 0)},
      {"2025-03-31t16:00:00z", utc(2025, 3, 31, 16, 0, 0)},
      {"2025-04-01 00:00:00+08:00", utc(2025, 3, 31, 16, 0, 0)},
      {"2025-03-31T10:30:00-05:30", utc(2025, 3, 31, 16, 0, 0)},
      {"2025-03-31T16:00:00.25Z", utc(2025, 3, 31, 16, 0, 0, milliseconds{250})},
      {"2025-03-31T16:00:00.1234567891Z", utc(2025, 3, 31, 16, 0, 0, nanoseconds{123456789})},
      {"2024-02-29T23:59:60Z", utc(2024, 2, 29, 23, 59, 60)},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-03-31T24:00:00Z", std::nullopt},
      {"2025-03-31T16:00:00", std::nullopt},
      {"2025-03-31T16:00:00.Z", std::nullopt},
      {"2025-03-31T16:00:00+0800", std::nullopt},
      {"2025-03-31T16:00:00Z ", std::nullopt},
      {"2025-3-31T16:00:00Z", std::nullopt},
      {"2025-03-31X16:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.time) << c.text;
}

TEST(ParseDate, AcceptsOnlyRealDatesInTheFixedForm) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"2025-03-01", true},  {"2024-02-29", true},  {"2025-02-29", false}, {"2025-02-30", false},
      {"2025-13-01", false}, {"2025-00-10", false}, {"2025-3-1", false},   {"2025-03-01T00:00", false},
      {"20250301", false},   {"", false},           {"abcd-ef-gh", false}, {"2025-03-1a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_date(c.text).has_value(), c.ok) << c.text;
  EXPECT_EQ(format_date(*parse_date("2025-03-01")), "2025-03-01");
}

}  // namespace
}  // namespace velaro
