#pragma once
// The program's only contact with the service: one GET of the usage endpoint
// with one key, whose every outcome becomes a BalanceSnapshot.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "profiles/models.hpp"
#include "service/http_client.hpp"
#include "support/result.hpp"

namespace velaro {

inline constexpr std::size_t usage_body_limit = 1'048'576;

// The base address followed by "/v1/usage?days=31&timezone=Asia%2FShanghai".
std::string usage_url(std::string_view base_address);

// `authorization` and `accept`; "API Key format is invalid." when "Bearer "
// plus the key holds a control byte other than tab.
Result<std::vector<HttpHeader>> request_headers(std::string_view key);

// The collected body decoded as one strict JSON document; none for a body
// that was too large, cut off, empty or not JSON.
std::optional<nlohmann::json> limited_json(const HttpResponse& response);

// Never fails: transport and service failures come back as snapshots. A
// rate-limit or unavailable answer that names a wait carries it.
Task<BalanceSnapshot> fetch_snapshot(const HttpClient& client, std::string key);
// The same, for a service day already taken.
Task<BalanceSnapshot> fetch_snapshot_for_day(const HttpClient& client, std::string key, Date day);

}  // namespace velaro
