#pragma once
// The spending history as CSV (RFC 4180): a header line, then one line per
// profile and day, CRLF line ends, and a field in double quotes (its quotes
// doubled) when it holds a comma, a quote, a CR or an LF.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_rows.hpp"

namespace velaro {

std::string csv_field(std::string_view text);
// The fields joined by commas, each quoted as needed, ending in CRLF.
std::string csv_record(const std::vector<std::string>& fields);

// One profile's days, as the store keeps them.
struct ProfileHistory {
  std::string profile_id;
  std::vector<StoredDay> days;
};

// Lines sorted by profile name (a profile without a name in `names` goes by
// its id), then by date. An empty cell where the day has no cost or no
// reading; the unit of the day's last reading, else of the profile's newest
// reading, else "USD". Amounts are written in the shortest form that reads
// back to the same number.
std::string history_csv(const std::vector<ProfileHistory>& profiles, const std::map<std::string, std::string>& names);

}  // namespace velaro
