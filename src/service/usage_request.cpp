/*
 * Sends the usage request and turns its result into a snapshot. fetch_snapshot_for_day returns
 * early with a failure snapshot when the key cannot form a header or no response arrives;
 * otherwise the HTTP status decides whether the decoded body goes to parse_snapshot or
 * http_failure, and a Retry-After value is read only on the failure path.
 */
#include "service/usage_request.hpp"

#include "service/retry_after.hpp"
#include "service/usage_parsing.hpp"
#include "support/strict_json.hpp"

namespace velaro {

std::string usage_url(std::string_view base_address) {
  // Written out literally: a URL encoder would write the slash as %2f.
  return std::string(base_address) + "/v1/usage?days=31&timezone=Asia%2FShanghai";
}

Result<std::vector<HttpHeader>> request_headers(std::string_view key) {
  std::string authorization = "Bearer " + std::string(key);
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and be
  // refused by the <= 0x08 test.
  for (unsigned char c : authorization) {
    if ((c <= 0x08) || (c >= 0x0A && c <= 0x1F) || c == 0x7F) return fail("API Key format is invalid.");
  }
  return std::vector<HttpHeader>{{"authorization", std::move(authorization)}, {"accept", "application/json"}};
}

std::optional<nlohmann::json> limited_json(const HttpResponse& response) {
  if (!response.body || response.body->size() > usage_body_limit) return std::nullopt;
  return decode_strict_json(*response.body);
}

Task<BalanceSnapshot> fetch_snapshot(const HttpClient& client, std::string key) {
  // Taken before the request, so an answer that arrives after midnight is still read for the day
  // it was asked on.
  const Date day = service_day();
  auto fetched = fetch_snapshot_for_day(client, std::move(key), day);
  co_return co_await std::move(fetched);
}

Task<BalanceSnapshot> fetch_snapshot_for_day(const HttpClient& client, std::string key, Date day) {
  auto headers = request_headers(key);
  if (!headers) co_return BalanceSnapshot::failure("invalid_key", headers.error(), day);

  auto request = client.get(usage_url(client.base_address()), std::move(headers).value());
  const auto response = co_await std::move(request);
  if (!response) {
    co_return BalanceSnapshot::failure("unavailable", "Network unavailable. It will retry automatically.", day);
  }

  const auto body = limited_json(*response);
  if (response->status >= 200 && response->status <= 299) {
    if (!body) co_return BalanceSnapshot::failure("format_changed", "Velaro response format has changed.", day);
    auto read = parse_snapshot(*body, day);
    if (auto* snapshot = std::get_if<BalanceSnapshot>(&read)) co_return std::move(*snapshot);
    auto& failed = std::get<StatusMessage>(read);
    co_return BalanceSnapshot::failure(std::move(failed.status), std::move(failed.message), day);
  }
  // A body that did not decode is no obstacle here: with null the status alone decides.
  auto failed = http_failure(response->status, body ? &*body : nullptr);
  BalanceSnapshot snapshot = BalanceSnapshot::failure(std::move(failed.status), std::move(failed.message), day);
  if (response->retry_after && status_may_ask_for_wait(response->status)) {
    const auto wait = retry_after_wait(*response->retry_after, std::chrono::system_clock::now());
    // A wait of zero is left unset. The cast loses nothing, as retry_after_wait gives at most 24
    // hours, or 86400 seconds.
    if (wait && wait->count() > 0) snapshot.retry_after_seconds = static_cast<std::uint32_t>(wait->count());
  }
  co_return snapshot;
}

}  // namespace velaro
