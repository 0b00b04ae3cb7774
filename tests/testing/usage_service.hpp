#pragma once
// A stand-in for the Velaro service on loopback HTTPS: keys starting with
// "sk-good" get a good answer, every other key is refused as invalid. Answers
// can be held back until the test opens the gate, every answer can be a rate
// limit instead, and the number of requests in flight at once is recorded.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "service/curl_http_client.hpp"
#include "testing/loopback_client.hpp"
#include "testing/tls_test_server.hpp"

namespace velaro::testing {

class UsageService {
 public:
  UsageService()
      : server_(TestPki::shared().loopback,
                [this](const std::string& head, TlsConnection& connection) { answer(head, connection); }) {}

  std::shared_ptr<HttpClient> client(asio::any_io_executor blocking) const {
    return *make_curl_http_client(loopback_client_settings(server_.base_address(), std::move(blocking)));
  }

  void hold_answers() { held_ = true; }
  void release_answers() { held_ = false; }
  // From now on every answer is a 429 with this Retry-After value (seconds or
  // an HTTP date); none: the usual answers again.
  void limit_rate(std::optional<std::string> retry_after) {
    const std::lock_guard lock(mutex_);
    rate_limit_ = std::move(retry_after);
  }
  // Waits until `count` requests have arrived (the answers may still be held).
  bool wait_for_requests(std::size_t count) const {
    for (int i = 0; i < 2000 && server_.requests().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return server_.requests().size() >= count;
  }

  std::size_t requests() const { return server_.requests().size(); }
  int most_in_flight() const { return most_in_flight_; }
  // The balance in each good answer: the number of the request, from 1.
  const TlsTestServer& server() const { return server_; }

 private:
  void answer(const std::string& head, TlsConnection& connection) {
    const int now_in_flight = ++in_flight_;
    int seen = most_in_flight_;
    while (now_in_flight > seen && !most_in_flight_.compare_exchange_weak(seen, now_in_flight)) {}
    const int number = ++answered_;
    while (held_ && !connection.stopping()) connection.pause(std::chrono::milliseconds(5));
    std::string body;
    int status = 200;
    std::string extra_headers;
    if (const auto limit = current_rate_limit()) {
      status = 429;
      body = R"({"error":{"code":"RATE_LIMIT_EXCEEDED"}})";
      extra_headers = "Retry-After: " + *limit + "\r\n";
    } else if (head.find("\r\nauthorization: Bearer sk-good") != std::string::npos) {
      body = R"({"mode":"unrestricted","balance":)" + std::to_string(number) +
             R"(,"usage":{"today":{"actual_cost":0,"requests":1}},"daily_usage":[]})";
    } else {
      status = 401;
      body = R"({"code":"INVALID_API_KEY"})";
    }
    --in_flight_;
    respond(status, body, extra_headers)(head, connection);
  }

  std::optional<std::string> current_rate_limit() const {
    const std::lock_guard lock(mutex_);
    return rate_limit_;
  }

  std::atomic<bool> held_{false};
  std::atomic<int> in_flight_{0};
  std::atomic<int> most_in_flight_{0};
  std::atomic<int> answered_{0};
  mutable std::mutex mutex_;
  std::optional<std::string> rate_limit_;
  TlsTestServer server_;
};

}  // namespace velaro::testing
