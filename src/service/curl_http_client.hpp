#pragma once
// The HTTPS client on libcurl: HTTP/1.1, no redirects, no cookies, no
// compression, roots carried inside the program only, one time limit for the
// whole exchange and a cap on the body.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include <asio/any_io_executor.hpp>

#include "service/http_client.hpp"
#include "support/result.hpp"

namespace velaro {

// Ends the transfers in flight and refuses new ones, once and for good: a
// program that quits must not wait for a slow server or the time limit.
class TransferCancellation {
 public:
  // Every transfer running returns at once with no response; later ones do
  // not start.
  void cancel();
  bool cancelled() const;

 private:
  friend class TransferWatch;
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  // The transfers running now, woken by `cancel` (libcurl multi handles).
  std::set<void*> running_;
};

struct CurlClientSettings {
  std::string base_address;
  // PEM bundle of the only roots trusted; the system's store is never read.
  std::string root_certificates;
  std::string user_agent = "VelaroBalanceFloat/0.1";
  std::chrono::milliseconds time_limit{12000};
  std::size_t body_limit = 1'048'576;
  // Where libcurl's blocking calls run.
  asio::any_io_executor blocking;
  // The system's proxy for a URL, "direct://" for none; may block. No answer
  // (or no function) leaves libcurl to the proxy environment variables.
  std::function<std::optional<std::string>(const std::string& url)> proxy_for;
  // None: transfers run until they end or the time limit passes.
  std::shared_ptr<TransferCancellation> cancellation;
};

Result<std::shared_ptr<HttpClient>> make_curl_http_client(CurlClientSettings settings);

// The program's own settings: the built-in service address and the roots
// carried inside the program.
CurlClientSettings service_client_settings(asio::any_io_executor blocking);

}  // namespace velaro
