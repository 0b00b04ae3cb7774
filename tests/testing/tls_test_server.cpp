/*
 * Runs a small HTTPS server on blocking OpenSSL calls. One thread accepts connections and starts a
 * worker for each; the worker does the handshake, reads the request head, records it and lets the
 * responder write the answer. An atomic stop flag is shared by the threads and the connections,
 * and a mutex guards the recorded requests and the list of workers. Destruction sets the flag,
 * then joins the threads before releasing what they use.
 */
#include "testing/tls_test_server.hpp"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace velaro::testing {

bool TlsConnection::write(std::string_view bytes) {
  if (stopping_) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // SSL_write may take only part of the data, so the loop goes on from what was sent. Empty
    // input never gets here and counts as success.
    const int n = SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Sleeps in steps of 5 ms so that a stop is noticed soon, even in a long pause.
void TlsConnection::pause(std::chrono::milliseconds duration) const {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The responder keeps its own copies of the arguments and can answer many requests. Each line in
// `extra_headers` must end with CRLF, because the next header is appended directly after it.
Responder respond(int status, std::string body, std::string extra_headers, bool chunked) {
  return [=](const std::string&, TlsConnection& connection) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Test\r\nConnection: close\r\n" + extra_headers;
    if (chunked) {
      connection.write(head + "Transfer-Encoding: chunked\r\n\r\n");
      // Several pieces, so the client's limit is checked while reading.
      for (std::size_t at = 0; at < body.size(); at += 65536) {
        const std::string piece = body.substr(at, 65536);
        char size[32];
        // Chunk sizes are in hexadecimal: a body of 70000 bytes goes out as pieces of 65536
        // ("10000") and 4464 ("1170").
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        if (!connection.write(size + piece + "\r\n")) return;
      }
      // The zero-length chunk tells the client that the body is complete.
      connection.write("0\r\n\r\n");
    } else {
      connection.write(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
  };
}

SSL_CTX* make_server_context(const ServerCertificate& certificate) {
  std::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate_chain_file(context, certificate.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, certificate.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (context) SSL_CTX_free(context);
    throw std::runtime_error("test server certificate not usable");
  }
  return context;
}

int listen_on_loopback(std::uint16_t& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, which makes the system choose a free one;
  // getsockname() then fills in the real number. A failed socket() gives -1, which bind() rejects,
  // so the one check below covers it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    throw std::runtime_error("test server cannot listen");
  }
  port = ntohs(address.sin_port);
  return listener;
}

TlsTestServer::TlsTestServer(const ServerCertificate& certificate, Responder responder)
    : responder_(std::move(responder)) {
  context_ = make_server_context(certificate);
  listener_ = listen_on_loopback(port_);
  // Started last, because the accept loop uses the context and the listener at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TlsTestServer::~TlsTestServer() {
  stopping_ = true;
  // The acceptor is joined first: after that no worker can be added, so the list can be walked
  // without the lock. Holding the lock here would block workers that still have to record a
  // request.
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  ::close(listener_);
  SSL_CTX_free(context_);
}

// Returns a copy made under the lock, so the caller can look through it while workers add more.
std::vector<std::string> TlsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsTestServer::accept_loop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 20 ms limit lets the loop see the stop flag even when no client connects.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    ++connections_;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, socket] { serve(socket); });
  }
}

void TlsTestServer::serve(int socket) {
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, socket);
  if (SSL_accept(ssl) == 1) {
    std::string head;
    char buffer[4096];
    // The head may arrive in several reads, so the search covers all the text so far. If the peer
    // leaves before the blank line, nothing is recorded or answered.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    if (const auto end = head.find("\r\n\r\n"); end != std::string::npos) {
      // Cuts at the blank line, so the last header line is kept without its CRLF.
      head.resize(end);
      {
        std::lock_guard lock(mutex_);
        // Recorded before the responder runs, so a test can see a request whose answer is still
        // being held back.
        requests_.push_back(head);
      }
      TlsConnection connection(ssl, stopping_);
      responder_(head, connection);
      SSL_shutdown(ssl);
    }
  }
  // SSL_set_fd() does not hand over the socket, so it is closed separately.
  SSL_free(ssl);
  ::close(socket);
}

}  // namespace velaro::testing
