#pragma once
// The program's records and their JSON forms.
//
// Output: keys in the order listed below, every key every time, an absent
// optional value written as null. Compact form for the bridge, pretty form
// (two-space indentation, no final newline) for the files.
// Input (profiles, profile list, preferences only): unknown keys are ignored;
// a missing required key, a wrong JSON type or a null outside the two optional
// texts rejects the whole document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/monotonic_clock.hpp"
#include "support/result.hpp"
#include "support/time.hpp"

namespace velaro {

using OrderedJson = nlohmann::ordered_json;

// One day's cost as the service's answer gave it.
struct DailyCost {
  Date date;
  double cost = 0.0;

  bool operator==(const DailyCost&) const = default;
};

// One reading of the balance and usage of one key, or a failure in its place.
struct BalanceSnapshot {
  std::optional<double> balance;
  std::string unit = "USD";
  std::optional<double> today_cost;
  std::optional<std::uint64_t> today_requests;
  std::optional<double> month_cost;
  std::optional<double> last7_days_cost;
  Date as_of_date;
  std::optional<std::string> mode;
  std::string updated_at;
  std::string status;
  std::optional<std::string> message;
  // The service asked not to be asked again for this many seconds, counted
  // from when this copy was given out (a rate-limit answer's Retry-After).
  std::optional<std::uint32_t> retry_after_seconds;
  // Each day of the answer's `daily_usage`, in the answer's order; empty for
  // a failure. Kept for the spending history; not part of the JSON form.
  std::vector<DailyCost> daily_costs;

  // No amounts, unit "USD", no mode, made now.
  static BalanceSnapshot failure(std::string status, std::string message, Date day);

  bool operator==(const BalanceSnapshot&) const = default;
};

// The status of a good reading; anything else is a failed one.
inline constexpr std::string_view status_ok = "ok";

BalanceSnapshot not_connected_snapshot();

// The name of a profile the user did not name: the key moved over from the
// older single-key storage, or one connected without the key manager.
inline constexpr std::string_view default_profile_name = "默认 Key";

struct ApiKeyProfile {
  std::string id;
  std::string name;
  std::string created_at;
  std::optional<std::string> last_verified_at;

  bool operator==(const ApiKeyProfile&) const = default;
};

struct ApiKeySettings {
  std::optional<std::string> active_profile_id;
  std::vector<ApiKeyProfile> profiles;

  bool operator==(const ApiKeySettings&) const = default;
};

std::string default_language();

struct WidgetPreferences {
  bool locked = false;
  bool always_on_top = true;
  bool stay_expanded = false;
  std::string language = default_language();

  // Only "zh-CN" and "en" are languages; anything else becomes "zh-CN".
  WidgetPreferences normalized() &&;

  bool operator==(const WidgetPreferences&) const = default;
};

struct ConnectionState {
  bool connected = false;
  std::optional<std::string> active_profile_id;

  bool operator==(const ConnectionState&) const = default;
};

struct ApiKeyMutationResult {
  ApiKeySettings settings;
  BalanceSnapshot snapshot;
};

// The last snapshot kept in memory; never written anywhere.
struct CachedSnapshot {
  BalanceSnapshot snapshot;
  std::string profile_id;
  MonoTime fetched_at;

  // A copy when stored for exactly this profile and younger than max_age at `now`.
  std::optional<BalanceSnapshot> fresh_for_profile(std::string_view id, std::chrono::nanoseconds max_age,
                                                   MonoTime now) const;
};

OrderedJson json_of(const BalanceSnapshot& snapshot);
OrderedJson json_of(const ApiKeyProfile& profile);
OrderedJson json_of(const ApiKeySettings& settings);
OrderedJson json_of(const WidgetPreferences& preferences);
OrderedJson json_of(const ConnectionState& state);
OrderedJson json_of(const ApiKeyMutationResult& result);

template <class Record>
std::string compact_json(const Record& record) {
  return json_of(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

template <class Record>
std::string pretty_json(const Record& record) {
  return json_of(record).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<ApiKeyProfile> read_api_key_profile(const nlohmann::json& value);
Result<ApiKeySettings> read_api_key_settings(const nlohmann::json& value);
Result<WidgetPreferences> read_widget_preferences(const nlohmann::json& value);

// Strict decoding (see decode_strict_json) followed by the reader.
Result<ApiKeySettings> parse_api_key_settings(std::string_view text);
Result<WidgetPreferences> parse_widget_preferences(std::string_view text);

}  // namespace velaro
