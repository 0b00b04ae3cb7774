#pragma once
// The one HTTPS client of the program, as the usage request sees it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/async_runtime.hpp"

namespace velaro {

struct HttpHeader {
  std::string name;
  std::string value;

  bool operator==(const HttpHeader&) const = default;
};

struct HttpResponse {
  std::uint16_t status = 0;
  // The body as collected under the client's size limit; none when it was too
  // large (declared or while reading) or could not be read to its end.
  std::optional<std::string> body;
  // The Retry-After header's value, when the answer carried one.
  std::optional<std::string> retry_after;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // The fixed HTTPS origin of the service (also its main site).
  virtual const std::string& base_address() const = 0;

  // One GET. None when no response arrived: name resolution, connection, TLS,
  // sending or the wait for the status line failed, or the time limit passed
  // before it. Safe to call from several tasks at once.
  virtual Task<std::optional<HttpResponse>> get(std::string url, std::vector<HttpHeader> headers) const = 0;
};

}  // namespace velaro
