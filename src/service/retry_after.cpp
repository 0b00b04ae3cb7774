#include "service/retry_after.hpp"

#include <algorithm>
#include <array>

namespace velaro {
namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 7> short_day_names{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> long_day_names{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                         "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> month_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads an HTTP date from left to right; every step consumes only on success.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : rest_(text) {}

  bool done() const { return rest_.empty(); }

  bool literal(std::string_view expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }

  template <std::size_t N>
  bool one_of(const std::array<std::string_view, N>& names) {
    return std::any_of(names.begin(), names.end(), [this](std::string_view name) { return literal(name); });
  }

  // Exactly `count` digits.
  std::optional<int> number(std::size_t count) {
    if (rest_.size() < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_digit(rest_[i])) return std::nullopt;
      value = value * 10 + (rest_[i] - '0');
    }
    rest_.remove_prefix(count);
    return value;
  }

  std::optional<unsigned> month() {
    for (std::size_t i = 0; i < month_names.size(); ++i) {
      if (literal(month_names[i])) return static_cast<unsigned>(i + 1);
    }
    return std::nullopt;
  }

  // HH:MM:SS; a leap second counts as the second after.
  std::optional<seconds> time_of_day() {
    const auto h = number(2);
    if (!h || !literal(":")) return std::nullopt;
    const auto m = number(2);
    if (!m || !literal(":")) return std::nullopt;
    const auto s = number(2);
    if (!s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
    return hours{*h} + minutes{*m} + seconds{*s};
  }

 private:
  std::string_view rest_;
};

// In whole seconds: every four-digit year fits, where the wall clock's finer
// count ends in 2262.
std::optional<sys_seconds> at(int y, std::optional<unsigned> m, int d, std::optional<seconds> time) {
  if (!m || !time) return std::nullopt;
  const year_month_day day{year{y}, month{*m}, std::chrono::day{static_cast<unsigned>(d)}};
  if (!day.ok()) return std::nullopt;
  return sys_seconds{sys_days{day}} + *time;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", after the day name and the comma.
std::optional<sys_seconds> imf_fixdate(DateReader& r) {
  const auto d = r.number(2);
  if (!d || !r.literal(" ")) return std::nullopt;
  const auto m = r.month();
  if (!m || !r.literal(" ")) return std::nullopt;
  const auto y = r.number(4);
  if (!y || !r.literal(" ")) return std::nullopt;
  const auto time = r.time_of_day();
  if (!time || !r.literal(" GMT") || !r.done()) return std::nullopt;
  return at(*y, m, *d, time);
}

// "Sunday, 06-Nov-94 08:49:37 GMT", after the day name and the comma. A
// two-digit year more than 50 years ahead of `now` is the last one past.
std::optional<sys_seconds> rfc850_date(DateReader& r, WallTime now) {
  const auto d = r.number(2);
  if (!d || !r.literal("-")) return std::nullopt;
  const auto m = r.month();
  if (!m || !r.literal("-")) return std::nullopt;
  const auto yy = r.number(2);
  if (!yy || !r.literal(" ")) return std::nullopt;
  const auto time = r.time_of_day();
  if (!time || !r.literal(" GMT") || !r.done()) return std::nullopt;
  const int this_year = static_cast<int>(year_month_day{floor<days>(now)}.year());
  int y = this_year - this_year % 100 + *yy;
  if (y > this_year + 50) y -= 100;
  return at(y, m, *d, time);
}

// "Sun Nov  6 08:49:37 1994", after the day name and the space.
std::optional<sys_seconds> asctime_date(DateReader& r) {
  const auto m = r.month();
  if (!m || !r.literal(" ")) return std::nullopt;
  std::optional<int> d = r.literal(" ") ? r.number(1) : r.number(2);
  if (!d || !r.literal(" ")) return std::nullopt;
  const auto time = r.time_of_day();
  if (!time || !r.literal(" ")) return std::nullopt;
  const auto y = r.number(4);
  if (!y || !r.done()) return std::nullopt;
  return at(*y, m, *d, time);
}

std::optional<sys_seconds> http_date(std::string_view text, WallTime now) {
  DateReader r(text);
  // The long names first: "Sunday" begins with "Sun".
  if (r.one_of(long_day_names)) return r.literal(", ") ? rfc850_date(r, now) : std::nullopt;
  if (!r.one_of(short_day_names)) return std::nullopt;
  if (r.literal(", ")) return imf_fixdate(r);
  if (r.literal(" ")) return asctime_date(r);
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool status_may_ask_for_wait(std::uint16_t http_status) { return http_status == 429 || http_status == 503; }

std::optional<seconds> retry_after_wait(std::string_view value, WallTime now) {
  const std::string_view text = trimmed(value);
  if (text.empty()) return std::nullopt;
  if (std::all_of(text.begin(), text.end(), is_digit)) {
    // Counted with a ceiling, so that no count of digits can overflow.
    long long count = 0;
    const long long longest = duration_cast<seconds>(longest_retry_after).count();
    for (char c : text) count = std::min(count * 10 + (c - '0'), longest);
    return seconds{count};
  }
  const auto date = http_date(text, now);
  if (!date) return std::nullopt;
  // Clamped in whole seconds first: only a date within the longest wait of
  // now is brought to the wall clock's count.
  const auto longest = duration_cast<seconds>(longest_retry_after);
  const sys_seconds now_seconds = floor<seconds>(now);
  if (*date < now_seconds) return seconds{0};
  if (*date - now_seconds > longest) return longest;
  const WallTime when{*date};
  if (when <= now) return seconds{0};
  return ceil<seconds>(when - now);
}

}  // namespace velaro
