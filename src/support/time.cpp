#include "support/time.hpp"

#include <cstdio>
#include <regex>

namespace velaro {

using namespace std::chrono;

Date service_day_at(WallTime now) {
  return Date{floor<days>(now + hours{8})};
}

Date service_day() { return service_day_at(system_clock::now()); }

std::string format_date(Date date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

namespace {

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
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = digits(text.substr(0, 4));
  const auto m = digits(text.substr(5, 2));
  const auto d = digits(text.substr(8, 2));
  if (!y || !m || !d) return std::nullopt;
  const Date date{year{static_cast<int>(*y)}, month{*m}, day{*d}};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string rfc3339_utc(WallTime time) {
  const auto nanos = time_point_cast<nanoseconds>(time);
  const auto day_start = floor<days>(nanos);
  const Date date{day_start};
  const hh_mm_ss<nanoseconds> clock{nanos - day_start};
  const auto fraction = clock.subseconds().count();

  // Sized for any long long, which the compiler cannot rule out.
  char fraction_text[32] = "";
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

std::optional<WallTime> parse_rfc3339(const std::string& text) {
  static const std::regex form(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:[Zz]|([+-])(\d{2}):(\d{2}))$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return std::nullopt;
  const auto number = [&](int group) { return std::stoi(m[group].str()); };
  const year_month_day day{year{number(1)}, month{static_cast<unsigned>(number(2))},
                           std::chrono::day{static_cast<unsigned>(number(3))}};
  if (!day.ok() || number(4) > 23 || number(5) > 59 || number(6) > 60) return std::nullopt;
  WallTime time = sys_days{day} + hours{number(4)} + minutes{number(5)} + seconds{number(6)};
  if (m[7].matched) {
    const std::string digits = (m[7].str() + "000000000").substr(0, 9);
    time += duration_cast<WallTime::duration>(nanoseconds{std::stoll(digits)});
  }
  if (m[8].matched) {
    const minutes offset = hours{number(9)} + minutes{number(10)};
    time -= m[8].str() == "-" ? -offset : offset;
  }
  return time;
}

std::string now_rfc3339() { return rfc3339_utc(system_clock::now()); }

}  // namespace velaro
