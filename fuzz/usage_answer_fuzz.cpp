// A success answer of the usage endpoint, from raw bytes: strict JSON decoding,
// then the reading of the snapshot for a fixed service day.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "fuzz_check.hpp"
#include "service/usage_parsing.hpp"
#include "support/strict_json.hpp"

namespace {

using velaro::fuzz::require;
using json = nlohmann::json;

// Early in a month, so the seven-day window reaches into the month before.
const velaro::Date service_day{std::chrono::year{2025} / 3 / 3};

bool usable_amount(const std::optional<double>& amount) { return amount && std::isfinite(*amount) && *amount >= 0.0; }

// A sum of usable amounts may overflow to infinity but never be negative or NaN.
bool usable_sum(const std::optional<double>& sum) { return sum && !std::isnan(*sum) && *sum >= 0.0; }

void check_snapshot(const velaro::BalanceSnapshot& s, const json& body) {
  require(s.status == "ok" && !s.message, "a read answer is a good reading");
  require(s.mode == "quota_limited" || s.mode == "unrestricted", "mode is one of the two known texts");
  require(!s.unit.empty() && s.unit.size() <= 8 &&
              s.unit.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos,
          "unit is 1 to 8 capital letters", s.unit);
  require(usable_amount(s.balance) && usable_amount(s.today_cost), "balance and today's cost are usable amounts");
  require(s.today_requests.has_value(), "today's requests are counted");
  require(usable_sum(s.month_cost) && usable_sum(s.last7_days_cost), "the sums are not negative");
  require(s.as_of_date == service_day, "the snapshot is dated by the service day");
  require(!(body.contains("isValid") && body["isValid"] == false), "isValid false always means disabled");

  // What the bridge sends must itself be strict JSON with every key.
  const auto sent = velaro::decode_strict_json(velaro::compact_json(s));
  require(sent && sent->is_object() && sent->size() == 12, "the compact form is strict JSON with twelve keys");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto body = velaro::decode_strict_json(text);
  if (!body) return 0;

  // Strict decoding only narrows the library's reader, and what it gives back
  // survives being written out and read again.
  const json lenient = json::parse(text, nullptr, /*allow_exceptions=*/false);
  require(!lenient.is_discarded() && lenient == *body, "strict JSON is also plain JSON, read the same");
  const auto again = velaro::decode_strict_json(body->dump());
  require(again && *again == *body, "a decoded document reads back the same after writing");

  const auto read = velaro::parse_snapshot(*body, service_day);
  if (const auto* snapshot = std::get_if<velaro::BalanceSnapshot>(&read)) {
    check_snapshot(*snapshot, *body);
  } else {
    const auto& failure = std::get<velaro::StatusMessage>(read);
    const bool known = failure == velaro::StatusMessage{"key_disabled", "API Key is disabled."} ||
                       failure == velaro::StatusMessage{"format_changed", "Velaro response format has changed."};
    require(known, "a refused answer is disabled or a changed format", failure.status);
  }
  return 0;
}
