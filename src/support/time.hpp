#pragma once
// Wall-clock times and calendar dates as the program writes them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velaro {

using Date = std::chrono::year_month_day;
using WallTime = std::chrono::system_clock::time_point;

// The service keeps its books at UTC+08:00; its day is the calendar date there,
// whatever the machine's own time zone.
Date service_day_at(WallTime now);
Date service_day();

// YYYY-MM-DD.
std::string format_date(Date date);
// Exactly YYYY-MM-DD with a real calendar date (no 2025-02-30, no 2025-3-1).
std::optional<Date> parse_date(std::string_view text);

// RFC 3339 in UTC with the offset written "+00:00" and as many fraction
// digits as needed: none, 3, 6 or 9.
std::string rfc3339_utc(WallTime time);
std::string now_rfc3339();

// Any RFC 3339 time (a "Z" or a numeric offset, any fraction digits);
// none for another form or a date that does not exist.
std::optional<WallTime> parse_rfc3339(const std::string& text);

}  // namespace velaro
