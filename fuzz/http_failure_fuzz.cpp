// The classification of a failed answer: HTTP status from the first two
// bytes, body from the rest (decoded when it is JSON, otherwise no body).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "service/usage_parsing.hpp"
#include "support/strict_json.hpp"

namespace {

using velaro::StatusMessage;
using velaro::fuzz::require;

const StatusMessage key_disabled{"key_disabled", "API Key is disabled."};
const StatusMessage access_denied{"access_denied", "Current IP is not allowed by this API Key."};
const StatusMessage invalid_key{"invalid_key", "API Key is invalid."};
const StatusMessage rate_limited{"unavailable", "Request rate limited. It will retry automatically."};
const StatusMessage service_down{"unavailable", "Velaro is temporarily unavailable."};

// The answer when the body names no known code.
StatusMessage by_status(std::uint16_t status) {
  switch (status) {
    case 401: return invalid_key;
    case 403: return access_denied;
    case 429: return rate_limited;
    default: return service_down;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);

  require(velaro::http_failure(status, nullptr) == by_status(status), "without a body the status decides");

  const auto body = velaro::decode_strict_json(rest);
  const StatusMessage answer = velaro::http_failure(status, body ? &*body : nullptr);
  const bool body_code_row = answer == key_disabled || answer == access_denied || answer == invalid_key;
  require(answer == by_status(status) || body_code_row, "the answer is a row of the tables", answer.status);
  // Only an object can carry a code, and a known code cannot be rate limiting.
  if (answer != by_status(status)) {
    require(body && body->is_object(), "only an object body overrides the status");
  }
  return 0;
}
