/*
 * Runs the curl client and the usage request against real TLS servers on the loopback address and
 * checks what each kind of answer, failure or setting leads to. The fixture owns the runtime that
 * requests run on; its fetch makes a client for one server, runs one request to its end and
 * returns the snapshot. TlsTestServer plays a scripted answer, while KeepAliveServer holds
 * connections open and counts them. Tests that change environment variables do so through
 * ScopedEnvironment, because the whole process shares them.
 */
#include "service/usage_request.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

#include "service/curl_http_client.hpp"
#include "testing/loopback_client.hpp"
#include "testing/run_task.hpp"
#include "testing/tls_test_server.hpp"

namespace velaro {
namespace {

using namespace std::chrono_literals;
using testing::respond;
using testing::run_task;
using testing::TestPki;
using testing::TlsConnection;
using testing::TlsTestServer;

const std::string good_answer =
    R"({"mode":"unrestricted","balance":24.86,"unit":"USD","usage":{"today":{"actual_cost":1.28,"requests":186}},)"
    R"("daily_usage":[]})";

// good_answer padded with trailing white space to exactly `size` bytes.
std::string answer_of_size(std::size_t size) { return good_answer + std::string(size - good_answer.size(), ' '); }

// A loopback HTTPS server that, unlike TlsTestServer, keeps each connection
// open and answers every request on it with 200 and the body made from its
// request head, so that a test can count the connections a client opened.
class KeepAliveServer {
 public:
  using BodyFor = std::function<std::string(const std::string& request_head)>;
  explicit KeepAliveServer(BodyFor body_for) : body_for_(std::move(body_for)) {
    context_ = testing::make_server_context(TestPki::shared().loopback);
    listener_ = testing::listen_on_loopback(port_);
    // The thread starts last, since accept_loop uses the context and the listener at once.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // The order matters. The flag ends the loops, and an idle loop sees it within about 20 ms. The
  // acceptor is joined first, so that no worker is added while workers_ is walked. The listener
  // and the context are released once no thread can use them any more.
  ~KeepAliveServer() {
    stopping_ = true;
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }
  KeepAliveServer(const KeepAliveServer&) = delete;
  KeepAliveServer& operator=(const KeepAliveServer&) = delete;

  std::string base_address() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }
  int requests() const { return requests_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The short wait bounds how long the loop goes without looking at stopping_; a timeout or an
      // error just starts the next round.
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0) continue;
      // Counted before the handshake, so a connection whose TLS setup fails is counted too.
      ++connections_;
      // The worker takes over the socket: serve closes it on its way out.
      workers_.emplace_back([this, socket] { serve(socket); });
    }
  }

  void serve(int socket) {
    SSL* ssl = SSL_new(context_);
    // SSL_set_fd does not hand over ownership: SSL_free leaves the socket open, so it is closed
    // separately below.
    SSL_set_fd(ssl, socket);
    // After a failed handshake nothing is answered, but the session and the socket are still
    // released.
    if (SSL_accept(ssl) == 1) answer_requests(ssl, socket);
    SSL_free(ssl);
    ::close(socket);
  }

  // Answers each request head as it completes, until the client hangs up.
  void answer_requests(SSL* ssl, int socket) {
    std::string received;
    while (!stopping_) {
      // Heads already received are answered before more is read, so two requests that arrive
      // together both get an answer. Only heads are looked for: the bytes of a request body would
      // be taken for the start of the next head, so this server suits GET requests.
      if (const auto end = received.find("\r\n\r\n"); end != std::string::npos) {
        const std::string body = body_for_(received.substr(0, end));
        // The length tells the client where the answer ends, since the connection is not closed
        // after it.
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // The 4 covers the blank line itself; whatever follows belongs to the next request and
        // stays.
        received.erase(0, end + 4);
        // Counted before the answer is written, so a client that has its answer finds the request
        // already in the count.
        ++requests_;
        if (SSL_write(ssl, answer.data(), static_cast<int>(answer.size())) <= 0) return;
        continue;
      }
      pollfd readable{socket, POLLIN, 0};
      // The poll sees only the socket, not bytes that OpenSSL has already decrypted and holds
      // back. Those are asked for first, or the loop could wait for data it already has. A timeout
      // goes back to the check of stopping_.
      if (SSL_pending(ssl) == 0 && ::poll(&readable, 1, 20) == 0) continue;
      char buffer[4096];
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      // Zero or less means that the client has closed the connection or that reading failed;
      // either ends this connection.
      if (n <= 0) return;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Called from the worker threads, possibly several at once, so a function that changes shared
  // state needs its own lock.
  BodyFor body_for_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // The flag and the two counters are shared between the test's thread and the server's threads,
  // hence atomic.
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::vector<std::thread> workers_;  // touched by the acceptor, then by the destructor after joining it
  std::thread acceptor_;
};

// Sets or removes environment variables for one test and puts back what was
// there before, so that the tests after it see the environment they started with.
class ScopedEnvironment {
 public:
  // Has to be spelled out, because declaring the deleted copy constructor removes the implicit
  // default one.
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    // Goes backwards so that a variable set more than once ends with its oldest saved value. The
    // proxy test sets https_proxy four times, and the value from before the first call is the last
    // one written.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // Null removes the variable.
  void set(const char* name, const char* value) {
    const char* before = ::getenv(name);
    // The old value is copied before the change, since setenv or unsetenv may invalidate the
    // pointer that getenv returned.
    saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }

 private:
  // Names with their earlier values, in the order of the calls. No value means that the variable
  // did not exist, which is different from an empty one.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class UsageRequest : public ::testing::Test {
 protected:
  // A member of the fixture, so it outlives the clients that test bodies make with its blocking()
  // part.
  AsyncRuntime runtime{2, 2};

  std::shared_ptr<HttpClient> client_for(const std::string& base, std::chrono::milliseconds limit = 12s) {
    auto settings = testing::loopback_client_settings(base, runtime.blocking());
    settings.time_limit = limit;
    auto client = make_curl_http_client(std::move(settings));
    EXPECT_TRUE(client) << client.error();
    return *client;
  }

  BalanceSnapshot fetch(TlsTestServer& server, const std::string& key = "sk-test-key-1234",
                        std::chrono::milliseconds limit = 12s) {
    // A new client for each call, so the time limit given here holds for this request alone.
    auto client = client_for(server.base_address(), limit);
    return run_task(runtime, fetch_snapshot(*client, key));
  }
};

void expect_status(const BalanceSnapshot& s, const char* status, const char* message) {
  EXPECT_EQ(s.status, status);
  EXPECT_EQ(s.message, message);
  // A failed request must carry the service day as well, not just a good one.
  EXPECT_EQ(s.as_of_date, service_day());
}

TEST_F(UsageRequest, SendsExactlyTheExpectedRequest) {
  TlsTestServer server(TestPki::shared().loopback, respond(200, good_answer));
  const auto snapshot = fetch(server);
  EXPECT_EQ(snapshot.status, "ok");
  EXPECT_EQ(snapshot.balance, 24.86);
  EXPECT_EQ(snapshot.today_requests, 186u);
  EXPECT_EQ(snapshot.as_of_date, service_day());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The whole head is compared, so an added, missing or reordered header fails. The recorded head
  // stops before the blank line, which is why the last header has no line break. %2F is the
  // encoded slash of Asia/Shanghai.
  EXPECT_EQ(requests[0],
            "GET /v1/usage?days=31&timezone=Asia%2FShanghai HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "user-agent: VelaroBalanceFloat/0.1\r\n"
                "authorization: Bearer sk-test-key-1234\r\n"
                "accept: application/json");
}

TEST_F(UsageRequest, KeyThatCannotBeAHeaderIsNeverSent) {
  TlsTestServer server(TestPki::shared().loopback, respond(200, good_answer));
  // The third key contains a NUL byte, so its length of 10 is given; without it the string would
  // end after "sk-nul".
  for (const std::string& key :
       {std::string("sk-line\nfeed"), std::string("sk-del\x7Fkey"), std::string("sk-nul\0key", 10)}) {
    expect_status(fetch(server, key), "invalid_key", "API Key format is invalid.");
  }
  // Not even a connection was opened, so the key is checked before the network is touched.
  EXPECT_EQ(server.connections(), 0);

  // Tab is the one control character that a header value may hold, so this key must arrive
  // unchanged.
  EXPECT_EQ(fetch(server, "sk-with\ttab").status, "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("\r\nauthorization: Bearer sk-with\ttab\r\n"), std::string::npos);
}

TEST(RequestHeaders, RefuseControlBytesButTabAndHighBytes) {
  EXPECT_TRUE(request_headers("key\twith-tab"));
  // These two bytes are above 0x7F and negative where char is signed, so a plain comparison with
  // the space character would refuse them by mistake.
  EXPECT_TRUE(request_headers("key\xC3\xA9"));
  // The bytes include the edges of the refused ranges: 0x08 lies just below the tab, 0x1F just
  // below the space, and 0x7F stands alone above the printable characters.
  for (char bad : {'\x00', '\x08', '\x0A', '\x1F', '\x7F'}) {
    EXPECT_FALSE(request_headers(std::string("key") + bad)) << int(bad);
  }
  const auto headers = request_headers("abc");
  EXPECT_EQ(*headers, (std::vector<HttpHeader>{{"authorization", "Bearer abc"}, {"accept", "application/json"}}));
}

TEST_F(UsageRequest, AnswersOfEachKindBecomeTheirSnapshot) {
  // The same body code means different things by status: INVALID_API_KEY gives invalid_key with
  // 401 but format_changed with 200, where a usage answer is expected. A redirect is classified
  // like any other failure, with a known code in its body taking precedence.
  struct Case {
    const char* label;
    testing::Responder responder;
    const char* status;
    const char* message;
  } cases[] = {
      {"401 with a body code", respond(401, R"({"code":"INVALID_API_KEY"})"), "invalid_key", "API Key is invalid."},
      {"500 with an error code", respond(500, R"({"error":{"code":"user_inactive"}})"), "key_disabled",
       "API Key is disabled."},
      {"429 without a body", respond(429, ""), "unavailable", "Request rate limited. It will retry automatically."},
      {"503 with an HTML page", respond(503, "<html>down</html>"), "unavailable", "Velaro is temporarily unavailable."},
      {"302 not followed", respond(302, "", "Location: /v1/usage\r\n"), "unavailable",
       "Velaro is temporarily unavailable."},
      {"301 with a known code", respond(301, R"({"code":"ACCESS_DENIED"})", "Location: /elsewhere\r\n"),
       "access_denied", "Current IP is not allowed by this API Key."},
      {"200 empty", respond(200, ""), "format_changed", "Velaro response format has changed."},
      {"200 HTML", respond(200, "<html></html>"), "format_changed", "Velaro response format has changed."},
      {"200 with an error code only", respond(200, R"({"code":"INVALID_API_KEY"})"), "format_changed",
       "Velaro response format has changed."},
      {"200 key disabled", respond(200, R"({"isValid":false})"), "key_disabled", "API Key is disabled."},
      {"200 with a byte-order mark", respond(200, "\xEF\xBB\xBF" + good_answer), "format_changed",
       "Velaro response format has changed."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new server for each case, so its request count starts at zero.
    TlsTestServer server(TestPki::shared().loopback, c.responder);
    expect_status(fetch(server), c.status, c.message);
    EXPECT_EQ(server.requests().size(), 1u);  // redirects are never followed
  }
}

// Only the answers that may ask for a wait carry one, whatever the header's letter case.
TEST_F(UsageRequest, ARateLimitOrUnavailableAnswerCarriesTheWaitItAsksFor) {
  struct Case {
    const char* label;
    testing::Responder responder;
    // A wait of zero is expected as no wait at all, the same as a header that is missing or cannot
    // be read.
    std::optional<std::uint32_t> retry_after_seconds;
  } cases[] = {
      {"429 asking for 120 s", respond(429, "", "Retry-After: 120\r\n"), 120},
      {"429 in small letters, with blanks", respond(429, "", "retry-after:   45 \r\n"), 45},
      {"503 asking for 30 s", respond(503, "<html>down</html>", "Retry-After: 30\r\n"), 30},
      {"429 without a wait", respond(429, ""), std::nullopt},
      {"429 asking for none", respond(429, "", "Retry-After: 0\r\n"), std::nullopt},
      {"429 with a wait that cannot be read", respond(429, "", "Retry-After: later\r\n"), std::nullopt},
      {"500 with a wait", respond(500, "", "Retry-After: 30\r\n"), std::nullopt},
      {"200 with a wait", respond(200, good_answer, "Retry-After: 30\r\n"), std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    TlsTestServer server(TestPki::shared().loopback, c.responder);
    EXPECT_EQ(fetch(server).retry_after_seconds, c.retry_after_seconds);
  }
}

TEST_F(UsageRequest, BodyLimitHoldsWithAndWithoutDeclaredLength) {
  // A chunked answer declares no length, so the client has to count the bytes as they arrive; a
  // declared one can be judged from the head.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "declared length");
    TlsTestServer exact(TestPki::shared().loopback, respond(200, answer_of_size(usage_body_limit), "", chunked));
    EXPECT_EQ(fetch(exact).status, "ok");
    // The extra byte is trailing white space, which JSON permits, so nothing but the size can be
    // the reason for the refusal.
    TlsTestServer over(TestPki::shared().loopback, respond(200, answer_of_size(usage_body_limit + 1), "", chunked));
    expect_status(fetch(over), "format_changed", "Velaro response format has changed.");
  }
}

TEST_F(UsageRequest, DeclaredOversizeIsRefusedWithoutReadingTheBody) {
  std::atomic<bool> body_started{false};
  TlsTestServer server(TestPki::shared().loopback, [&](const std::string&, TlsConnection& connection) {
    // The head alone is sent first, so the declared length is all the client has to go by at this
    // point.
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n");
    connection.pause(10s);  // the body would only come after this
    body_started = true;
    connection.write(std::string(2000000, ' '));
  });
  expect_status(fetch(server), "format_changed", "Velaro response format has changed.");
  EXPECT_FALSE(body_started);
}

// The time limit is for the whole exchange, not for each read: an answer
// that keeps coming, a byte at a time, is cut off when the time is up, as is
// a server that takes the request and never answers. The limit is far beyond
// any handshake on a busy machine; the stand-ins go on until the client hangs
// up (the trickle would take hours), so only the limit can end either.
TEST_F(UsageRequest, TimeLimitCoversTheWholeExchange) {
  constexpr auto limit = 5s;
  std::atomic<bool> trickle_ended{false};
  TlsTestServer trickle(TestPki::shared().loopback, [&](const std::string&, TlsConnection& connection) {
    // A full-size body at 20 ms a byte, which lasts far longer than the limit.
    const std::string body = answer_of_size(usage_body_limit);
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    for (char c : body) {
      // A failed write means that the client has hung up; returning here leaves trickle_ended
      // false.
      if (!connection.write(std::string(1, c))) return;
      connection.pause(20ms);
    }
    trickle_ended = true;
  });
  // The same timeout has two results. Here the head had arrived, so the answer counts as
  // unreadable; the silent server below sends nothing, so there the network counts as unavailable.
  expect_status(fetch(trickle, "sk-test-key-1234", limit), "format_changed", "Velaro response format has changed.");
  EXPECT_EQ(trickle.requests().size(), 1u);
  EXPECT_FALSE(trickle_ended) << "the whole answer came";

  TlsTestServer silent(TestPki::shared().loopback,
                       [](const std::string&, TlsConnection& connection) { connection.pause(24h); });
  expect_status(fetch(silent, "sk-test-key-1234", limit), "unavailable",
                "Network unavailable. It will retry automatically.");
  EXPECT_EQ(silent.requests().size(), 1u) << "the request did not reach the server: something else failed";
}

TEST_F(UsageRequest, ConnectionClosedMidBodyIsAnUnreadableAnswer) {
  TlsTestServer server(TestPki::shared().loopback, [](const std::string&, TlsConnection& connection) {
    // Only 40 of the 500 declared bytes are sent before the responder returns and the connection
    // ends. Since a head has arrived, this is a bad answer and not a network failure.
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + good_answer.substr(0, 40));
  });
  expect_status(fetch(server), "format_changed", "Velaro response format has changed.");
}

TEST_F(UsageRequest, UntrustedOrMisnamedServerIsUnreachable) {
  for (const auto* certificate : {&TestPki::shared().foreign, &TestPki::shared().other_host}) {
    TlsTestServer server(*certificate, respond(200, good_answer));
    expect_status(fetch(server), "unavailable", "Network unavailable. It will retry automatically.");
    // The client gives up during the handshake, so the request with the key in its header is not
    // sent.
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(UsageRequest, RefusedConnectionIsUnavailable) {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is zero here, so the system picks a free one, and getsockname then reads which it
  // was.
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);  // nothing listens there now

  // The port is stored in network byte order, hence ntohs.
  auto client = client_for("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  expect_status(run_task(runtime, fetch_snapshot(*client, "sk-test-key-1234")), "unavailable",
                "Network unavailable. It will retry automatically.");
}

TEST_F(UsageRequest, TrustsOnlyTheRootsCarriedInsideTheProgram) {
  // Put the test root into the system's default store as OpenSSL finds it;
  // a client carrying the built-in bundle must still refuse the server.
  const auto store = std::filesystem::temp_directory_path() / ("velaro-store-" + std::to_string(::getpid()));
  { std::ofstream(store) << TestPki::shared().trusted_root_pem; }
  ScopedEnvironment environment;
  environment.set("SSL_CERT_FILE", store.c_str());
  environment.set("CURL_CA_BUNDLE", store.c_str());

  TlsTestServer server(TestPki::shared().loopback, respond(200, good_answer));
  auto settings = service_client_settings(runtime.blocking());
  // The settings are the service's own; only the address is replaced below, so the roots stay
  // those of the built-in bundle.
  EXPECT_TRUE(settings.root_certificates.starts_with("-----BEGIN CERTIFICATE-----"));
  settings.base_address = server.base_address();
  auto client = make_curl_http_client(std::move(settings));
  ASSERT_TRUE(client);
  // Other tests get "ok" from a server with this same certificate, so the refusal comes from the
  // roots in use.
  expect_status(run_task(runtime, fetch_snapshot(**client, "sk-test-key-1234")), "unavailable",
                "Network unavailable. It will retry automatically.");
  std::filesystem::remove(store);
}

// libcurl reads SSLKEYLOGFILE once, when it starts, and in this process it may
// have started already. So the request runs in a fresh copy of this program
// (the threadsafe death-test style runs the test again from its start) whose
// environment names a key log before anything has touched libcurl.
TEST(CurlHttpClient, NeverWritesTheTlsKeyLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The fresh copy runs these lines again with its own process id, so there the variable and
  // key_log again name one and the same file.
  const auto key_log = std::filesystem::temp_directory_path() / ("velaro-keylog-" + std::to_string(::getpid()));
  ScopedEnvironment environment;
  environment.set("SSLKEYLOGFILE", key_log.c_str());
  // The child reports three facts and exits with 0 only if all hold: the request was answered, so
  // TLS was really used; the variable is gone from the environment; and no log was written. remove
  // returns true only if the file existed, so it does the check and the clean-up in one step. The
  // printed line is matched as well, so a failure shows which fact was wrong.
  EXPECT_EXIT(
      {
        bool answered = false;
        {  // every thread ends before the exit
          AsyncRuntime runtime(1, 1);
          TlsTestServer server(TestPki::shared().loopback, respond(200, good_answer));
          auto settings = testing::loopback_client_settings(server.base_address(), runtime.blocking());
          auto client = make_curl_http_client(std::move(settings));
          answered = client && run_task(runtime, fetch_snapshot(**client, "sk-test-key-1234")).status == "ok";
        }
        const bool still_named = ::getenv("SSLKEYLOGFILE") != nullptr;
        const bool written = std::filesystem::remove(key_log);
        std::fprintf(stderr, "answered=%d still_named=%d written=%d\n", answered, still_named, written);
        std::exit(answered && !still_named && !written ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "answered=1 still_named=0 written=0");
}

TEST_F(UsageRequest, ProxyComesFromTheSystemLookupOrTheEnvironment) {
  TlsTestServer server(TestPki::shared().loopback, respond(200, good_answer));
  ScopedEnvironment environment;
  for (const char* name : {"no_proxy", "NO_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    environment.set(name, nullptr);
  }
  const char* refusing_proxy = "http://127.0.0.1:1";  // refuses every connection
  struct Case {
    const char* label;
    const char* environment_proxy;  // null: none set
    std::function<std::optional<std::string>(const std::string&)> lookup;
    // The result shows the route taken: the proxy refuses connections, so "unavailable" means that
    // it was tried, and "ok" means that the request went direct.
    const char* status;
  } cases[] = {
      {"no lookup: the environment's proxy is used", refusing_proxy, nullptr, "unavailable"},
      {"lookup without an answer: the environment's proxy is used", refusing_proxy,
       [](const std::string&) { return std::optional<std::string>{}; }, "unavailable"},
      {"lookup says direct, over the environment's proxy", refusing_proxy,
       [](const std::string&) { return std::optional<std::string>{"direct://"}; }, "ok"},
      {"lookup names a proxy, with none in the environment", nullptr,
       [&](const std::string&) { return std::optional<std::string>{refusing_proxy}; }, "unavailable"},
  };
  for (const auto& c : cases) {
    // Set before the client is made, so that the client and its request both see this case's
    // environment.
    environment.set("https_proxy", c.environment_proxy);
    auto settings = testing::loopback_client_settings(server.base_address(), runtime.blocking());
    settings.proxy_for = c.lookup;
    auto client = make_curl_http_client(std::move(settings));
    ASSERT_TRUE(client);
    EXPECT_EQ(run_task(runtime, fetch_snapshot(**client, "sk-test-key-1234")).status, c.status) << c.label;
  }
}

TEST_F(UsageRequest, NextRequestReusesTheOpenConnection) {
  KeepAliveServer server([](const std::string&) { return good_answer; });
  // One client serves all three requests; a new client for each would have no open connection to
  // reuse.
  auto client = client_for(server.base_address());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run_task(runtime, fetch_snapshot(*client, "sk-test-key-1234")).status, "ok");
  EXPECT_EQ(server.requests(), 3);
  // The server never closes a connection after an answer, so a second one could only come from the
  // client.
  EXPECT_EQ(server.connections(), 1);
}

// Each request carries its own number in the key and the answer brings it back
// as the balance, so an answer handed to the wrong request shows. Several
// rounds, so that later requests run on connections earlier ones left open.
TEST(CurlHttpClient, ManyRequestsAtOnceEachGetTheirOwnAnswer) {
  constexpr int rounds = 4;
  constexpr int requests_per_round = 32;
  const std::string key_prefix = "sk-parallel-";
  KeepAliveServer server([&](const std::string& head) {
    const auto at = head.find(key_prefix);
    // Without a key in the head the answer is an empty object, which does not read as "ok", so the
    // test fails instead of passing by chance.
    if (at == std::string::npos) return std::string("{}");
    const auto start = at + key_prefix.size();
    // From "Bearer sk-parallel-17" this takes "17". Were the header the last one in the head, find
    // would return npos and substr would take the rest, with the same result.
    const auto number = head.substr(start, head.find("\r\n", start) - start);  // to the end of the line
    return R"({"mode":"unrestricted","balance":)" + number +
           R"(,"usage":{"today":{"actual_cost":0,"requests":0}},"daily_usage":[]})";
  });
  AsyncRuntime runtime(4, 8);
  auto client = make_curl_http_client(testing::loopback_client_settings(server.base_address(), runtime.blocking()));
  ASSERT_TRUE(client);

  for (int round = 0; round < rounds; ++round) {
    struct Outcomes {
      std::mutex mutex;
      // One slot for each request, empty at first; a slot that is still empty after the wait
      // belongs to a request that ended abnormally.
      std::vector<std::optional<BalanceSnapshot>> snapshots{requests_per_round};
      std::latch finished{requests_per_round};
    };
    // The callbacks share ownership, so the mutex and the latch still exist for a callback that is
    // just leaving count_down when the wait below returns.
    auto outcomes = std::make_shared<Outcomes>();
    for (int i = 0; i < requests_per_round; ++i) {
      runtime.spawn<BalanceSnapshot>(fetch_snapshot(**client, key_prefix + std::to_string(i)),
                                     [outcomes, i](std::optional<BalanceSnapshot> snapshot) {
                                       {
                                         std::lock_guard lock(outcomes->mutex);
                                         // Stored by the request's own index, as requests may
                                         // finish in any order. The count goes down only after
                                         // this, so the wait below cannot end before the results
                                         // are in place.
                                         outcomes->snapshots[static_cast<std::size_t>(i)] = std::move(snapshot);
                                       }
                                       outcomes->finished.count_down();
                                     });
    }
    outcomes->finished.wait();

    std::lock_guard lock(outcomes->mutex);
    for (int i = 0; i < requests_per_round; ++i) {
      const auto& snapshot = outcomes->snapshots[static_cast<std::size_t>(i)];
      ASSERT_TRUE(snapshot) << "round " << round << ", request " << i << " ended abnormally";
      EXPECT_EQ(snapshot->status, "ok") << "round " << round << ", request " << i;
      // The number sent in the key has to come back as the balance; any other value would be
      // another request's answer.
      EXPECT_EQ(snapshot->balance, static_cast<double>(i)) << "round " << round << ", request " << i;
    }
  }
  // 4 rounds of 32 make 128, so no request was lost or sent twice.
  EXPECT_EQ(server.requests(), rounds * requests_per_round);
}

// Quitting cancels the transfers: one that the server holds ends at once with
// no response, long before the server would answer or the time limit would
// pass, and a request after the cancellation never reaches the server. Also
// when the cancellation comes before the server has seen anything.
TEST(CurlHttpClient, CancellationEndsTransfersInFlightAndRefusesNewOnes) {
  for (const bool after_request_arrived : {true, false}) {
    SCOPED_TRACE(after_request_arrived ? "cancelled while the server holds the request"
                                       : "cancelled before the transfer got far");
    // Declared before the server, whose responder uses it. It counts a single arrival, so just one
    // request may reach the responder in each round.
    std::latch arrived(1);
    TlsTestServer holding(TestPki::shared().loopback, [&](const std::string&, TlsConnection& connection) {
      arrived.count_down();
      connection.pause(20s);
    });
    AsyncRuntime runtime(2, 2);
    auto settings = testing::loopback_client_settings(holding.base_address(), runtime.blocking());
    settings.time_limit = 60s;
    settings.cancellation = std::make_shared<TransferCancellation>();
    // Kept in a variable of its own, because settings is moved into the client next.
    const auto cancellation = settings.cancellation;
    auto client = make_curl_http_client(std::move(settings));
    ASSERT_TRUE(client);

    // Shared with the callback, so the promise still exists if an assertion ends the test before
    // the callback runs.
    auto outcome = std::make_shared<std::promise<std::optional<HttpResponse>>>();
    auto answered = outcome->get_future();
    runtime.spawn<std::optional<HttpResponse>>((*client)->get(holding.base_address() + "/v1/usage", {}),
                                               [outcome](std::optional<std::optional<HttpResponse>> response) {
                                                 // The outer optional is empty if the task ended
                                                 // abnormally, the inner one if there was no
                                                 // response; both reach the future as an empty
                                                 // result.
                                                 outcome->set_value(response ? std::move(*response) : std::nullopt);
                                               });
    // Without this wait the cancellation races with the start of the transfer, which is what the
    // second round is for.
    if (after_request_arrived) arrived.wait();
    cancellation->cancel();
    // Only the cancellation can end it this soon: the server holds it 20 s, the limit is 60 s.
    ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(answered.get());

    // Depending on how far the first transfer got, it may or may not have connected, so the count
    // is taken now and compared instead of expecting a fixed number.
    const int connections = holding.connections();
    // The cancellation is lasting: the same client refuses this new request without opening a
    // connection.
    EXPECT_FALSE(run_task(runtime, (*client)->get(holding.base_address() + "/v1/usage", {})));
    EXPECT_EQ(holding.connections(), connections);
  }
}

TEST(CurlHttpClient, RefusesAnUnusableConfiguration) {
  AsyncRuntime runtime(1, 1);
  CurlClientSettings plain_http;
  plain_http.base_address = "http://127.0.0.1:1";
  plain_http.root_certificates = "roots";
  plain_http.blocking = runtime.blocking();
  // Starts as a copy, so the address has to be changed to https; otherwise the scheme would again
  // be a reason for the refusal.
  CurlClientSettings no_roots = plain_http;
  no_roots.base_address = "https://127.0.0.1:1";
  no_roots.root_certificates = "";
  for (const auto& settings : {plain_http, no_roots}) {
    const auto client = make_curl_http_client(settings);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), "static HTTP client configuration must be valid");
  }
}

}  // namespace
}  // namespace velaro
