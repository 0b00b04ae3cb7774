#pragma once
// A real HTTPS server on loopback for the service client's tests. Each
// connection carries one request; a test's responder decides, byte by byte
// and with pauses, what goes back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/test_pki.hpp"

using SSL_CTX = struct ssl_ctx_st;
using SSL = struct ssl_st;

namespace velaro::testing {

class TlsConnection {
 public:
  TlsConnection(SSL* ssl, const std::atomic<bool>& stopping) : ssl_(ssl), stopping_(stopping) {}
  // False once the peer has gone or the server is stopping.
  bool write(std::string_view bytes);
  // Waits, but wakes early when the server stops.
  void pause(std::chrono::milliseconds duration) const;
  bool stopping() const { return stopping_; }

 private:
  SSL* ssl_;
  const std::atomic<bool>& stopping_;
};

using Responder = std::function<void(const std::string& request_head, TlsConnection& connection)>;

// A whole answer with Content-Length (or, with chunked, without it).
Responder respond(int status, std::string body, std::string extra_headers = "", bool chunked = false);

// The pieces every loopback TLS server of the tests starts with; each throws
// when the machine refuses.
// A server context that presents `certificate`; SIGPIPE is ignored so a
// client hanging up mid-answer cannot end the test process.
SSL_CTX* make_server_context(const ServerCertificate& certificate);
// A socket listening on a free loopback port; the port goes to `port`.
int listen_on_loopback(std::uint16_t& port);

class TlsTestServer {
 public:
  TlsTestServer(const ServerCertificate& certificate, Responder responder);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_address() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Request line and header lines of every request received, in order.
  std::vector<std::string> requests() const;
  // Connections accepted, whether or not a request came.
  int connections() const { return connections_; }

 private:
  void accept_loop();
  void serve(int socket);

  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  Responder responder_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace velaro::testing
