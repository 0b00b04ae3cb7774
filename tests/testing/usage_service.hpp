#pragma once
// A stand-in for the Velaro service on loopback HTTPS: keys starting with
// "sk-good" get a good answer, every other key is refused as invalid. Answers
// can be held back until the test opens the gate, and the number of requests
// in flight at once is recorded.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "service/curl_http_client.hpp"
#include "testing/loopback_client.hpp"
#include "testing/tls_test_server.hpp"

namespace velaro::testing {

class UsageService {
 public:
  UsageService()
      : server_(TestPki::shared().loopback, [this](const std::string& head, TlsConnection& connection) {
          answer(head, connection);
        }) {}

  std::shared_ptr<HttpClient> client(asio::any_io_executor blocking) const {
    return *make_curl_http_client(loopback_client_settings(server_.base_address(), std::move(blocking)));
  }

  void hold_answers() { held_ = true; }
  void release_answers() { held_ = false; }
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
    while (now_in_flight > seen && !most_in_flight_.compare_exchange_weak(seen, now_in_flight)) {
    }
    const int number = ++answered_;
    while (held_ && !connection.stopping()) connection.pause(std::chrono::milliseconds(5));
    std::string body;
    int status = 200;
    if (head.find("\r\nauthorization: Bearer sk-good") != std::string::npos) {
      body = R"({"mode":"unrestricted","balance":)" + std::to_string(number) +
             R"(,"usage":{"today":{"actual_cost":0,"requests":1}},"daily_usage":[]})";
    } else {
      status = 401;
      body = R"({"code":"INVALID_API_KEY"})";
    }
    --in_flight_;
    respond(status, body)(head, connection);
  }

  std::atomic<bool> held_{false};
  std::atomic<int> in_flight_{0};
  std::atomic<int> most_in_flight_{0};
  std::atomic<int> answered_{0};
  TlsTestServer server_;
};

}  // namespace velaro::testing
