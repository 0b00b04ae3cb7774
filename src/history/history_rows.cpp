/*
 * Converts between service readings, stored rows and the JSON answers, without touching the
 * database. A good reading becomes one balance row plus one cost per day; stored days come back as
 * a fixed window of consecutive days, gaps included. Days are compared and stepped as sys_days, so
 * month and year ends need no special care.
 */
#include "history/history_rows.hpp"

namespace velaro {

std::int64_t unix_ms(WallTime time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

WallTime from_unix_ms(std::int64_t ms) {
  return WallTime{std::chrono::duration_cast<WallTime::duration>(std::chrono::milliseconds{ms})};
}

std::optional<ReadingRows> rows_of_reading(const BalanceSnapshot& snapshot, WallTime fallback) {
  // An ok status alone is not enough: without a balance there is no row to keep.
  if (snapshot.status != status_ok || !snapshot.balance) return std::nullopt;
  ReadingRows rows;
  rows.reading.read_at_ms = unix_ms(parse_rfc3339(snapshot.updated_at).value_or(fallback));
  rows.reading.day = snapshot.as_of_date;
  rows.reading.balance = *snapshot.balance;
  rows.reading.unit = snapshot.unit;
  rows.reading.today_cost = snapshot.today_cost;
  rows.reading.today_requests = snapshot.today_requests;
  const std::chrono::sys_days reading_day{snapshot.as_of_date};
  std::map<std::chrono::sys_days, double> cost_by_day;
  for (const DailyCost& listed : snapshot.daily_costs) {
    const std::chrono::sys_days listed_day{listed.date};
    // Sums repeats: 1.5 and 0.5 listed for one date give a single row of 2.0.
    if (listed_day <= reading_day) cost_by_day[listed_day] += listed.cost;
  }
  for (const auto& [listed_day, cost] : cost_by_day) rows.days.push_back({Date{listed_day}, cost});
  return rows;
}

BalanceHistory shape_balance_history(std::string profile_id, const std::vector<StoredDay>& known, Date today) {
  BalanceHistory history;
  history.profile_id = std::move(profile_id);
  // Holds pointers into `known`, so no day is copied; if a date comes twice, the later entry wins.
  std::map<std::chrono::sys_days, const StoredDay*> by_day;
  for (const StoredDay& day : known) {
    if (std::chrono::sys_days{day.date} <= std::chrono::sys_days{today}) by_day[std::chrono::sys_days{day.date}] = &day;
  }
  if (by_day.empty()) return history;
  // Searches every kept day, not just the window, so a unit may come from a day too old to be
  // shown.
  for (auto it = by_day.rbegin(); it != by_day.rend(); ++it) {
    if (it->second->unit) {
      history.unit = *it->second->unit;
      break;
    }
  }
  const std::chrono::sys_days newest = by_day.rbegin()->first;
  // Counts back from 29 to 0: with 30 June as newest, the first day is 1 June and the last 30
  // June. A day with no stored row still gets an entry, with cost and balance empty.
  for (int back = history_shown_days - 1; back >= 0; --back) {
    const std::chrono::sys_days day = newest - std::chrono::days{back};
    HistoryDay shown{Date{day}, std::nullopt, std::nullopt};
    if (const auto found = by_day.find(day); found != by_day.end()) {
      shown.cost = found->second->cost;
      shown.balance = found->second->last_balance;
    }
    history.days.push_back(shown);
  }
  return history;
}

OrderedJson json_of(const BalanceHistory& history) {
  // Starts as an array so that a history without days gives [] and not null.
  OrderedJson days = OrderedJson::array();
  for (const HistoryDay& day : history.days) {
    days.push_back({{"date", format_date(day.date)},
                    {"cost", day.cost ? OrderedJson(*day.cost) : OrderedJson(nullptr)},
                    {"balance", day.balance ? OrderedJson(*day.balance) : OrderedJson(nullptr)}});
  }
  return {{"profileId", history.profile_id ? OrderedJson(*history.profile_id) : OrderedJson(nullptr)},
          {"unit", history.unit},
          {"days", std::move(days)}};
}

OrderedJson json_of(const ProfileBalances& balances) {
  OrderedJson by_profile = OrderedJson::object();
  for (const auto& [profile_id, last] : balances.balances) {
    by_profile[profile_id] = {{"balance", last.balance}, {"unit", last.unit}, {"readAt", rfc3339_utc(last.read_at)}};
  }
  return {{"balances", std::move(by_profile)}};
}

}  // namespace velaro
