#include "service/retry_after.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velaro {
namespace {

using namespace std::chrono_literals;

TEST(RetryAfterWait, SecondsOrAnHttpDateCountedFromNowAndRoundedUp) {
  // 2025-03-03 12:00:00.3 UTC, a Monday.
  const WallTime now = *parse_rfc3339("2025-03-03T12:00:00.3Z");
  struct Case {
    const char* value;
    std::optional<std::chrono::seconds> wait;
  };
  const Case cases[] = {
      {"120", 120s},
      {" 7\t", 7s},
      {"0", 0s},
      {"86401", 86400s},
      {"99999999999999999999999", 86400s},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"2 minutes", std::nullopt},
      {"", std::nullopt},
      // The three forms of a date; 119.7 s ahead is waited as 120 s.
      {"Mon, 03 Mar 2025 12:02:00 GMT", 120s},
      {"Monday, 03-Mar-25 12:02:00 GMT", 120s},
      {"Mon Mar  3 12:02:00 2025", 120s},
      {"Mon, 03 Mar 2025 12:00:00 GMT", 0s},
      {"Mon, 03 Mar 2025 11:00:00 GMT", 0s},
      {"Tue, 04 Mar 2025 13:00:00 GMT", 86400s},
      // A two-digit year more than 50 years ahead is the last one past.
      {"Sunday, 06-Nov-94 08:49:37 GMT", 0s},
      {"Monday, 03-Mar-75 12:00:00 GMT", 86400s},
      {"Tuesday, 03-Mar-76 12:00:00 GMT", 0s},
      // Years the clock cannot hold (it spans 1678 to 2261 whole) are still
      // the longest wait, or none.
      {"Fri, 31 Dec 9999 23:59:59 GMT", 86400s},
      {"Sun Dec 31 23:59:59 9999", 86400s},
      {"Sat, 01 Jan 2263 00:00:00 GMT", 86400s},
      {"Mon, 01 Jan 0001 00:00:00 GMT", 0s},
      {"Fri, 01 Jan 1677 00:00:00 GMT", 0s},
      {"Mon, 30 Feb 2025 12:02:00 GMT", std::nullopt},
      {"Mon, 03 Mar 2025 24:00:00 GMT", std::nullopt},
      {"Mon, 03 Mar 2025 12:02:00 UTC", std::nullopt},
      {"Mon, 3 Mar 2025 12:02:00 GMT", std::nullopt},
      {"Mon, 03 Mar 2025 12:02:00 GMT trailing", std::nullopt},
      {"2025-03-03T12:02:00Z", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(retry_after_wait(c.value, now), c.wait) << '"' << c.value << '"';
}

}  // namespace
}  // namespace velaro
