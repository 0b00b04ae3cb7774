/*
 * Converts the program's records to and from JSON, and holds the small rules that belong to them.
 * Writing goes through the json_of overloads, which nest: a mutation result contains settings,
 * which contain profiles. Reading goes from text through parse_document to a record reader, which
 * stops at the first bad field and returns its message. The readers check types only; names, ids
 * and languages are judged elsewhere, by normalize_key_settings and normalized.
 */
#include "profiles/models.hpp"

#include "support/strict_json.hpp"

namespace velaro {
namespace {

using json = nlohmann::json;

// An absent value is written as an explicit null, so the key is present in the output either way.
template <class T>
OrderedJson or_null(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// Field readers: each looks at one key of an object and says what is wrong.
const json* find_key(const json& object, const char* key) {
  // The pointer refers into the given object and is valid only while that object lives.
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Failure wrong_type(const char* key) { return fail(std::string("wrong type for key ") + key); }
Failure missing(const char* key) { return fail(std::string("missing key ") + key); }

Result<std::string> required_string(const json& object, const char* key) {
  const json* v = find_key(object, key);
  if (!v) return missing(key);
  if (!v->is_string()) return wrong_type(key);
  return v->get<std::string>();
}

// A missing key and an explicit null both mean none, which matches what or_null writes.
Result<std::optional<std::string>> optional_string(const json& object, const char* key) {
  const json* v = find_key(object, key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return wrong_type(key);
  return std::optional<std::string>{v->get<std::string>()};
}

// The fallback covers a missing key only: null or a string is a wrong type even when there is a
// fallback. Without a fallback the key is required.
Result<bool> boolean_or(const json& object, const char* key, std::optional<bool> fallback) {
  const json* v = find_key(object, key);
  if (!v) {
    if (fallback) return *fallback;
    return missing(key);
  }
  if (!v->is_boolean()) return wrong_type(key);
  return v->get<bool>();
}

Failure not_object() { return fail("not a JSON object"); }

// The reader is passed as a plain function pointer, so one body serves each record type. The
// parsed value lives only in here, so a reader must copy what it keeps.
template <class Record>
Result<Record> parse_document(std::string_view text, Result<Record> (*reader)(const json&)) {
  const auto value = decode_strict_json(text);
  if (!value) return fail("not JSON");
  return reader(*value);
}

}  // namespace

// Stamps the present time as the update time, while the day comes from the caller; the amounts
// keep their defaults.
BalanceSnapshot BalanceSnapshot::failure(std::string status, std::string message, Date day) {
  BalanceSnapshot snapshot;
  snapshot.as_of_date = day;
  snapshot.updated_at = now_rfc3339();
  snapshot.status = std::move(status);
  snapshot.message = std::move(message);
  return snapshot;
}

BalanceSnapshot not_connected_snapshot() {
  return BalanceSnapshot::failure("not_connected", "Connect an API Key to continue.", service_day());
}

std::string default_language() { return "zh-CN"; }

// Callable only on a temporary or a moved object, as it hands its own contents on. An unknown
// language such as "fr" becomes "zh-CN".
WidgetPreferences WidgetPreferences::normalized() && {
  if (language != "zh-CN" && language != "en") language = default_language();
  return std::move(*this);
}

std::optional<BalanceSnapshot> CachedSnapshot::fresh_for_profile(std::string_view id, std::chrono::nanoseconds max_age,
                                                                 MonoTime now) const {
  // An age equal to the limit is already stale: with a limit of 30 s, a snapshot fetched at 100 s
  // is returned at 129 s but not at 130 s. Another profile's snapshot is refused whatever its age.
  if (profile_id != id || now - fetched_at >= max_age) return std::nullopt;
  return snapshot;
}

OrderedJson json_of(const BalanceSnapshot& s) {
  OrderedJson out = OrderedJson::object();
  out["balance"] = or_null(s.balance);
  out["unit"] = s.unit;
  out["todayCost"] = or_null(s.today_cost);
  out["todayRequests"] = or_null(s.today_requests);
  out["monthCost"] = or_null(s.month_cost);
  out["last7DaysCost"] = or_null(s.last7_days_cost);
  out["asOfDate"] = format_date(s.as_of_date);
  out["mode"] = or_null(s.mode);
  out["updatedAt"] = s.updated_at;
  out["status"] = s.status;
  out["message"] = or_null(s.message);
  out["retryAfterSeconds"] = or_null(s.retry_after_seconds);
  return out;
}

OrderedJson json_of(const ApiKeyProfile& p) {
  OrderedJson out = OrderedJson::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["createdAt"] = p.created_at;
  out["lastVerifiedAt"] = or_null(p.last_verified_at);
  return out;
}

OrderedJson json_of(const ApiKeySettings& s) {
  OrderedJson out = OrderedJson::object();
  out["activeProfileId"] = or_null(s.active_profile_id);
  // Set before the loop so that an empty list is written as [] and not left out.
  out["profiles"] = OrderedJson::array();
  for (const auto& profile : s.profiles) out["profiles"].push_back(json_of(profile));
  return out;
}

OrderedJson json_of(const WidgetPreferences& p) {
  OrderedJson out = OrderedJson::object();
  out["locked"] = p.locked;
  out["alwaysOnTop"] = p.always_on_top;
  out["stayExpanded"] = p.stay_expanded;
  out["language"] = p.language;
  return out;
}

OrderedJson json_of(const ConnectionState& c) {
  OrderedJson out = OrderedJson::object();
  out["connected"] = c.connected;
  out["activeProfileId"] = or_null(c.active_profile_id);
  return out;
}

OrderedJson json_of(const ApiKeyMutationResult& r) {
  OrderedJson out = OrderedJson::object();
  out["settings"] = json_of(r.settings);
  out["snapshot"] = json_of(r.snapshot);
  return out;
}

// Three strings are required; only the verification time may be absent, as it is for a key that
// has not been verified yet.
Result<ApiKeyProfile> read_api_key_profile(const json& value) {
  if (!value.is_object()) return not_object();
  auto id = required_string(value, "id");
  if (!id) return fail(id.error());
  auto name = required_string(value, "name");
  if (!name) return fail(name.error());
  auto created = required_string(value, "createdAt");
  if (!created) return fail(created.error());
  auto verified = optional_string(value, "lastVerifiedAt");
  if (!verified) return fail(verified.error());
  return ApiKeyProfile{std::move(id).value(), std::move(name).value(), std::move(created).value(),
                       std::move(verified).value()};
}

Result<ApiKeySettings> read_api_key_settings(const json& value) {
  if (!value.is_object()) return not_object();
  ApiKeySettings settings;
  auto active = optional_string(value, "activeProfileId");
  if (!active) return fail(active.error());
  settings.active_profile_id = std::move(active).value();
  // A missing list reads as no profiles, but a list of the wrong type is a failure.
  if (const json* profiles = find_key(value, "profiles")) {
    if (!profiles->is_array()) return wrong_type("profiles");
    for (const auto& item : *profiles) {
      auto profile = read_api_key_profile(item);
      // One unreadable profile fails the whole document. Profiles with the right types but a bad
      // name or id pass here and are dropped by normalize_key_settings.
      if (!profile) return fail(profile.error());
      settings.profiles.push_back(std::move(profile).value());
    }
  }
  return settings;
}

Result<WidgetPreferences> read_widget_preferences(const json& value) {
  if (!value.is_object()) return not_object();
  const WidgetPreferences defaults;
  // The one required preference: {"locked":true} is a complete document, while {} fails with
  // "missing key locked".
  auto locked = boolean_or(value, "locked", std::nullopt);
  if (!locked) return fail(locked.error());
  auto on_top = boolean_or(value, "alwaysOnTop", defaults.always_on_top);
  if (!on_top) return fail(on_top.error());
  auto stay = boolean_or(value, "stayExpanded", defaults.stay_expanded);
  if (!stay) return fail(stay.error());
  // Starts from the default language, which the block below replaces only when the key is there.
  WidgetPreferences preferences{*locked, *on_top, *stay, defaults.language};
  if (const json* language = find_key(value, "language")) {
    if (!language->is_string()) return wrong_type("language");
    // Taken as it stands, even if unsupported; normalized is what replaces an unknown language.
    preferences.language = language->get<std::string>();
  }
  return preferences;
}

Result<ApiKeySettings> parse_api_key_settings(std::string_view text) {
  return parse_document(text, &read_api_key_settings);
}

Result<WidgetPreferences> parse_widget_preferences(std::string_view text) {
  return parse_document(text, &read_widget_preferences);
}

}  // namespace velaro
