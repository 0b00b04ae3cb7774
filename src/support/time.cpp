/*
 * Converts between wall-clock time points, calendar dates and their text forms. The writers format
 * into fixed buffers; the readers take digit groups at fixed offsets, check separators and ranges,
 * and yield none at the first mismatch. Times are handled in UTC, and only the service day shifts
 * the clock before taking a date.
 */
#include "support/time.hpp"

#include <cstdio>
#include <string_view>

namespace velaro {

using namespace std::chrono;

// Adding eight hours first makes the UTC date of the shifted time the date at UTC+08:00: 17:00 UTC
// on 2025-03-01 becomes 01:00 on 2025-03-02. floor also rounds down for times before 1970, where a
// truncating cast would land a day late.
Date service_day_at(WallTime now) { return Date{floor<days>(now + hours{8})}; }

Date service_day() { return service_day_at(system_clock::now()); }

std::string format_date(Date date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

namespace {

// Empty text gives 0, so the caller must fix the length; two or four digits cannot overflow.
std::optional<unsigned> digits(std::string_view text) {
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<Date> parse_date(std::string_view text) {
  // The size is tested first so that the indexing and the substr calls stay inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = digits(text.substr(0, 4));
  const auto m = digits(text.substr(5, 2));
  const auto d = digits(text.substr(8, 2));
  if (!y || !m || !d) return std::nullopt;
  const Date date{year{static_cast<int>(*y)}, month{*m}, day{*d}};
  // Digits alone would let 2025-02-30 through; ok() checks the month's length, leap years
  // included.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string rfc3339_utc(WallTime time) {
  const auto nanos = time_point_cast<nanoseconds>(time);
  const auto day_start = floor<days>(nanos);
  const Date date{day_start};
  // Since day_start is floored, the remainder is never negative, even before 1970, and no field
  // prints a sign.
  const hh_mm_ss<nanoseconds> clock{nanos - day_start};
  const auto fraction = clock.subseconds().count();

  // Sized for any long long, which the compiler cannot rule out.
  char fraction_text[32] = "";
  // The coarsest unit that divides the fraction wins: 250,000,000 ns prints .250 and 250,500,000
  // ns prints .250500.
  if (fraction % 1'000'000 == 0 && fraction != 0) {
    std::snprintf(fraction_text, sizeof fraction_text, ".%03lld", static_cast<long long>(fraction / 1'000'000));
  } else if (fraction % 1'000 == 0 && fraction != 0) {
    std::snprintf(fraction_text, sizeof fraction_text, ".%06lld", static_cast<long long>(fraction / 1'000));
  } else if (fraction != 0) {
    std::snprintf(fraction_text, sizeof fraction_text, ".%09lld", static_cast<long long>(fraction));
  }
  char text[128];
  std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d%s+00:00", format_date(date).c_str(),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), fraction_text);
  return text;
}

namespace {

// `count` ASCII digits from `at` as a number, or nothing.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count) {
  // Text that is too short ends here, which lets parse_rfc3339 ask for fields before it knows the
  // length.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z" or "+HH:MM"/"-HH:MM".
std::optional<WallTime> parse_rfc3339(const std::string& text) {
  const std::string_view t(text);
  const auto y = digits_at(t, 0, 4), mo = digits_at(t, 5, 2), d = digits_at(t, 8, 2);
  const auto h = digits_at(t, 11, 2), mi = digits_at(t, 14, 2), s = digits_at(t, 17, 2);
  // Once the seconds field is present the text has at least 19 characters, so the separator
  // indexes below are in bounds.
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  const year_month_day day{year{*y}, month{static_cast<unsigned>(*mo)}, std::chrono::day{static_cast<unsigned>(*d)}};
  // Second 60 is accepted as a leap second; the sum below carries it over, so 23:59:60 becomes
  // 00:00:00 of the next day.
  if (!day.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  WallTime time = sys_days{day} + hours{*h} + minutes{*mi} + seconds{*s};

  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    std::size_t end = at + 1;
    while (end < t.size() && is_digit(t[end])) ++end;
    if (end == at + 1) return std::nullopt;
    // Nanoseconds: the first nine digits, padded.
    const std::string nine = (std::string(t.substr(at + 1, end - at - 1)) + "000000000").substr(0, 9);
    // A fraction of .5 arrives here as 500000000, half a second; the cast drops digits finer than
    // the clock's tick.
    time += duration_cast<WallTime::duration>(nanoseconds{std::stoll(nine)});
    at = end;
  }
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    at += 1;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const auto offset_hours = digits_at(t, at + 1, 2), offset_minutes = digits_at(t, at + 4, 2);
    // The colon is tested last because only a present offset_minutes proves that at + 3 is inside
    // the text.
    if (!offset_hours || !offset_minutes || t[at + 3] != ':') return std::nullopt;
    const minutes offset = hours{*offset_hours} + minutes{*offset_minutes};
    // Local time ahead of UTC loses its offset: 10:00+08:00 is 02:00 UTC, and 10:00-05:00 is
    // 15:00.
    time -= t[at] == '-' ? -offset : offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  return time;
}

std::string now_rfc3339() { return rfc3339_utc(system_clock::now()); }

}  // namespace velaro
