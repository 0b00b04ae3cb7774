/*
 * Flattens the profiles' days into one CSV text. history_csv pairs each profile with its display
 * name, sorts the pairs, then sorts a copy of each one's days and settles a fallback unit before
 * writing them. Each line passes through csv_record, which has csv_field quote what needs it, so
 * names may hold commas or line breaks.
 */
#include "history/history_csv.hpp"

#include <algorithm>
#include <charconv>

namespace velaro {
namespace {

std::string amount_text(const std::optional<double>& amount) {
  if (!amount) return {};
  char buffer[64];
  // Independent of the locale, so the decimal mark is a point and cannot split the field; a double
  // takes at most 24 characters here, well within the buffer.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, *amount);
  return std::string(buffer, written.ptr);
}

}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csv_record(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += csv_field(fields[i]);
  }
  line += "\r\n";
  return line;
}

std::string history_csv(const std::vector<ProfileHistory>& profiles, const std::map<std::string, std::string>& names) {
  struct Named {
    std::string name;
    const ProfileHistory* profile;
  };
  std::vector<Named> sorted;
  for (const ProfileHistory& profile : profiles) {
    const auto named = names.find(profile.profile_id);
    sorted.push_back({named == names.end() ? profile.profile_id : named->second, &profile});
  }
  std::ranges::stable_sort(sorted, [](const Named& a, const Named& b) {
    // Two profiles may share a name; the id then fixes their order, whatever order they came in.
    return a.name != b.name ? a.name < b.name : a.profile->profile_id < b.profile->profile_id;
  });

  std::string text = csv_record({"profile", "date", "daily cost", "last balance", "unit"});
  for (const Named& named : sorted) {
    std::vector<StoredDay> days = named.profile->days;
    std::ranges::sort(days, {}, [](const StoredDay& day) { return std::chrono::sys_days{day.date}; });
    std::string profile_unit = "USD";
    // Newest day first: with units EUR, none, USD, none by date, USD is taken and fills both days
    // without one.
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
      if (it->unit) {
        profile_unit = *it->unit;
        break;
      }
    }
    for (const StoredDay& day : days) {
      text += csv_record({named.name, format_date(day.date), amount_text(day.cost), amount_text(day.last_balance),
                          day.unit.value_or(profile_unit)});
    }
  }
  return text;
}

}  // namespace velaro
