#pragma once
// What one reading of the service leaves in the spending history, and the
// shapes the history is read back in. Pure values and functions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "profiles/models.hpp"
#include "support/time.hpp"

namespace velaro {

// Rows of days more than this before the service day of the newest reading
// are removed.
inline constexpr int history_kept_days = 400;
// A reading of the same profile and service day less than this long after
// another replaces it: a burst of refreshes keeps only its last figure.
inline constexpr std::chrono::seconds history_thinning_gap{60};
// Days in the answer of get_balance_history.
inline constexpr int history_shown_days = 30;

// One good reading: the balance at its time, on the service's day.
struct ReadingRow {
  std::int64_t read_at_ms = 0;  // Unix time, milliseconds
  Date day;
  double balance = 0.0;
  std::string unit = "USD";
  std::optional<double> today_cost;
  std::optional<std::uint64_t> today_requests;

  bool operator==(const ReadingRow&) const = default;
};

struct ReadingRows {
  ReadingRow reading;
  // Each day's cost as this reading knows it; replaces what an earlier
  // reading said of the same day.
  std::vector<DailyCost> days;

  bool operator==(const ReadingRows&) const = default;
};

// None for a failed reading (nothing to keep). The time is the reading's own
// (`updated_at`), or `fallback` when that does not read as a time. The reading
// belongs to the service day it was read on (its as_of_date, from the clock),
// never to a date its answer lists: a list may leave out today, or name a day
// far ahead when the service errs. Days after the reading's are not kept; a
// date listed twice costs the sum of both, as the card counts it.
std::optional<ReadingRows> rows_of_reading(const BalanceSnapshot& snapshot, WallTime fallback);

std::int64_t unix_ms(WallTime time);
WallTime from_unix_ms(std::int64_t ms);

// What the store knows of one day of one profile.
struct StoredDay {
  Date date;
  std::optional<double> cost;          // that day's cost
  std::optional<double> last_balance;  // the balance of the day's last reading
  std::optional<std::string> unit;     // that reading's unit

  bool operator==(const StoredDay&) const = default;
};

struct HistoryDay {
  Date date;
  std::optional<double> cost;
  std::optional<double> balance;

  bool operator==(const HistoryDay&) const = default;
};

// The answer of get_balance_history.
struct BalanceHistory {
  std::optional<std::string> profile_id;
  std::string unit = "USD";
  std::vector<HistoryDay> days;

  bool operator==(const BalanceHistory&) const = default;
};

// Exactly 30 days, oldest first, ending on the newest day the store knows up
// to `today` (the clock's service day); none when it knows no such day.
// `known` may come in any order; days after today (kept by an older version
// from a faulty answer) are left out. The unit is that of the newest day
// shown or before it that has a reading, else "USD".
BalanceHistory shape_balance_history(std::string profile_id, const std::vector<StoredDay>& known, Date today);

struct LastBalance {
  double balance = 0.0;
  std::string unit = "USD";
  WallTime read_at;

  bool operator==(const LastBalance&) const = default;
};

// The answer of get_profile_balances: the last good reading of each profile.
struct ProfileBalances {
  std::map<std::string, LastBalance> balances;

  bool operator==(const ProfileBalances&) const = default;
};

OrderedJson json_of(const BalanceHistory& history);
OrderedJson json_of(const ProfileBalances& balances);

}  // namespace velaro
