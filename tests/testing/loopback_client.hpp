#pragma once
// Client settings for a loopback test server whose certificate chains to the
// test root.

#include <string>

#include "service/curl_http_client.hpp"
#include "testing/test_pki.hpp"

namespace velaro::testing {

inline CurlClientSettings loopback_client_settings(std::string base_address, asio::any_io_executor blocking) {
  CurlClientSettings settings;
  settings.base_address = std::move(base_address);
  settings.root_certificates = TestPki::shared().trusted_root_pem;
  settings.blocking = std::move(blocking);
  return settings;
}

}  // namespace velaro::testing
