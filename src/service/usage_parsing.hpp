#pragma once
// What an answer of the usage endpoint means. Pure functions: every input
// gives a result.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "profiles/models.hpp"

namespace velaro {

// A failure kind and its fixed English text, to be wrapped by BalanceSnapshot::failure.
struct StatusMessage {
  std::string status;
  std::string message;

  bool operator==(const StatusMessage&) const = default;
};

// A finite, non-negative JSON number (negative zero passes).
std::optional<double> finite_nonnegative(const nlohmann::json* value);
// A JSON integer written without fraction or exponent, 0 to 2^64 - 1.
std::optional<std::uint64_t> nonnegative_integer(const nlohmann::json* value);

// Classifies an answer whose HTTP status is not 2xx; a known code in the body
// wins over the status.
StatusMessage http_failure(std::uint16_t http_status, const nlohmann::json* body);

// Reads a 2xx body for the service day `day` that the request was made on.
std::variant<BalanceSnapshot, StatusMessage> parse_snapshot(const nlohmann::json& body, Date day);

}  // namespace velaro
