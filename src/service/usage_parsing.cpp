/*
 * Turns decoded JSON from the usage endpoint into either a BalanceSnapshot or a status with its
 * message. parse_snapshot reads a success body field by field and stops at the first value it
 * cannot accept, so a half-read snapshot is never returned; http_failure picks the message for the
 * other answers. Both reach into the JSON through member, and the numeric readers turn a missing
 * or unfit value into none, which parse_snapshot reports as format_changed.
 */
#include "service/usage_parsing.hpp"

#include <array>
#include <cmath>

namespace velaro {
namespace {

using json = nlohmann::json;

// Null stands for absent on the way in as well as out, so lookups can be nested without a check in
// between, as in member(member(body, "error"), "code"). The pointer refers into the caller's JSON
// and is valid only while that lives.
const json* member(const json* object, const char* key) {
  if (!object || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

const StatusMessage key_disabled{"key_disabled", "API Key is disabled."};
const StatusMessage access_denied{"access_denied", "Current IP is not allowed by this API Key."};
const StatusMessage invalid_key{"invalid_key", "API Key is invalid."};
const StatusMessage rate_limited{"unavailable", "Request rate limited. It will retry automatically."};
const StatusMessage service_down{"unavailable", "Velaro is temporarily unavailable."};
const StatusMessage format_changed{"format_changed", "Velaro response format has changed."};

struct BodyCode {
  const char* code;
  const StatusMessage* meaning;
};
// Codes must be written in capitals here, since http_failure raises the received code to upper
// case before comparing.
const std::array<BodyCode, 6> body_codes{{
    {"USER_INACTIVE", &key_disabled},
    {"API_KEY_DISABLED", &key_disabled},
    {"ACCESS_DENIED", &access_denied},
    {"USER_NOT_FOUND", &invalid_key},
    {"INVALID_API_KEY", &invalid_key},
    {"API_KEY_REQUIRED", &invalid_key},
}};

// A top-level code wins; one that is not a string is passed over for the nested one.
std::optional<std::string> body_code(const json* body) {
  if (const json* code = member(body, "code"); code && code->is_string()) return code->get<std::string>();
  if (const json* code = member(member(body, "error"), "code"); code && code->is_string()) {
    return code->get<std::string>();
  }
  return std::nullopt;
}

std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool is_unit(const std::string& text) {
  if (text.empty() || text.size() > 8) return false;
  for (char c : text) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

}  // namespace

std::optional<double> finite_nonnegative(const json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  const double amount = value->get<double>();
  if (!std::isfinite(amount) || amount < 0.0) return std::nullopt;
  return amount;
}

// A number written as 3.0 is held as floating point, passes neither test and gives none.
std::optional<std::uint64_t> nonnegative_integer(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // The reader keeps small non-negative integers unsigned; a signed one here is negative.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

// A 401 whose body says "user_inactive" becomes key_disabled, not invalid_key; an unknown code
// falls through to the status.
StatusMessage http_failure(std::uint16_t http_status, const json* body) {
  if (const auto code = body_code(body)) {
    const std::string upper = ascii_upper(*code);
    for (const auto& row : body_codes) {
      if (upper == row.code) return *row.meaning;
    }
  }
  switch (http_status) {
    case 401: return invalid_key;
    case 403: return access_denied;
    case 429: return rate_limited;
    default: return service_down;
  }
}

std::variant<BalanceSnapshot, StatusMessage> parse_snapshot(const json& body, Date day) {
  // Only a JSON false counts: a missing isValid or the string "false" lets the reading go on.
  if (const json* valid = member(&body, "isValid"); valid && valid->is_boolean() && !valid->get<bool>()) {
    return key_disabled;
  }
  if (const json* status = member(&body, "status"); status && status->is_string() && *status == "disabled") {
    return key_disabled;
  }

  BalanceSnapshot snapshot;
  const json* mode = member(&body, "mode");
  if (!mode || !mode->is_string() || (*mode != "quota_limited" && *mode != "unrestricted")) {
    return format_changed;
  }
  snapshot.mode = mode->get<std::string>();

  // `remaining` stands in only when `balance` is absent altogether.
  const json* balance = member(&body, "balance");
  // A balance that is present but null or negative is not replaced, and ends in format_changed
  // below.
  if (!balance) balance = member(&body, "remaining");
  snapshot.balance = finite_nonnegative(balance);
  if (!snapshot.balance) return format_changed;

  if (const json* unit = member(&body, "unit"); unit && unit->is_string()) {
    if (!is_unit(unit->get<std::string>())) return format_changed;
    snapshot.unit = unit->get<std::string>();
  }

  const json* today = member(member(&body, "usage"), "today");
  if (!today || !today->is_object()) return format_changed;
  snapshot.today_cost = finite_nonnegative(member(today, "actual_cost"));
  snapshot.today_requests = nonnegative_integer(member(today, "requests"));
  // This tests presence, not value: a day with zero cost and zero requests passes.
  if (!snapshot.today_cost || !snapshot.today_requests) return format_changed;

  const json* daily = member(&body, "daily_usage");
  if (!daily || !daily->is_array()) return format_changed;
  using std::chrono::sys_days;
  const sys_days today_day{day};
  // Six days back plus today makes seven: for 3 May the window is 27 April to 3 May, while the
  // month sum takes only 1 to 3 May.
  const sys_days window_start = today_day - std::chrono::days{6};
  double month_sum = 0.0;
  double week_sum = 0.0;
  for (const auto& element : *daily) {
    const json* date_text = member(&element, "date");
    if (!date_text || !date_text->is_string()) return format_changed;
    const auto date = parse_date(date_text->get<std::string>());
    if (!date) return format_changed;
    const auto cost = finite_nonnegative(member(&element, "actual_cost"));
    if (!cost) return format_changed;

    // Kept even when the date lies outside both sums. An empty array is accepted too and leaves
    // both sums at zero.
    snapshot.daily_costs.push_back({*date, *cost});
    const sys_days element_day{*date};
    if (date->year() == day.year() && date->month() == day.month() && element_day <= today_day) {
      month_sum += *cost;
    }
    if (element_day >= window_start && element_day <= today_day) week_sum += *cost;
  }
  // Each cost is finite, but enough huge ones add up to infinity, which no
  // amount can show.
  if (!std::isfinite(month_sum) || !std::isfinite(week_sum)) return format_changed;
  snapshot.month_cost = month_sum;
  snapshot.last7_days_cost = week_sum;
  snapshot.as_of_date = day;
  snapshot.updated_at = now_rfc3339();
  snapshot.status = std::string(status_ok);
  return snapshot;
}

}  // namespace velaro
