#include "service/curl_http_client.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "build_settings.hpp"
#include "support/embedded_file.hpp"

namespace velaro {
namespace {

// TLS key logging would write session secrets to a file named by the
// environment; libcurl reads that name once, at global start-up.
bool start_curl_once() {
  static const bool started = [] {
    ::unsetenv("SSLKEYLOGFILE");
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  return started;
}

// Name lookups are shared by every request of the one client. Connections are
// not: libcurl does not support sharing its connection cache between threads,
// lock functions or not. TLS sessions are not either: a shared session is
// copied by one thread's handshake while another thread frees it, ordered only
// by OpenSSL's own reference count, which ThreadSanitizer cannot follow. Each
// easy handle keeps its own connections and sessions, and handles are reused.
class SharedLookups {
 public:
  SharedLookups() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedLookups::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedLookups::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~SharedLookups() {
    if (share_) curl_share_cleanup(share_);
  }
  SharedLookups(const SharedLookups&) = delete;
  SharedLookups& operator=(const SharedLookups&) = delete;

  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedLookups*>(self)->mutexes_.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedLookups*>(self)->mutexes_.at(static_cast<std::size_t>(data)).unlock();
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

// An easy handle and the multi handle it runs in. The multi handle keeps the
// connections the transfer left open (libcurl's connection cache lives there),
// and its wait can be woken from another thread, which is how a transfer is
// cancelled.
struct TransferHandles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;

  explicit operator bool() const { return easy && multi; }
  void close() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    easy = nullptr;
    multi = nullptr;
  }
};

// Handles not in use, each with the connections it left open, so that the
// next request (the next poll) can reuse one. A pair serves one request at a
// time; a pair given back beyond the few kept is closed.
class IdleHandles {
 public:
  IdleHandles() = default;
  ~IdleHandles() {
    for (TransferHandles& handles : idle_) handles.close();
  }
  IdleHandles(const IdleHandles&) = delete;
  IdleHandles& operator=(const IdleHandles&) = delete;

  // The most recently used idle pair (its connection is the likeliest to be
  // alive), or a new one; empty only when libcurl cannot make one.
  TransferHandles take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        TransferHandles handles = idle_.back();
        idle_.pop_back();
        return handles;
      }
    }
    TransferHandles handles{curl_easy_init(), curl_multi_init()};
    if (!handles) handles.close();
    return handles;
  }

  // Cleared of the finished request's options (which point at its buffers),
  // but keeping its open connections.
  void give_back(TransferHandles handles) {
    curl_easy_reset(handles.easy);
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kept) {
        idle_.push_back(handles);
        return;
      }
    }
    handles.close();
  }

 private:
  static constexpr std::size_t kept = 4;
  std::mutex mutex_;
  std::vector<TransferHandles> idle_;
};

// One request's use of a pair from the idle set.
class BorrowedHandle {
 public:
  explicit BorrowedHandle(IdleHandles& idle) : idle_(idle), handles_(idle.take()) {}
  ~BorrowedHandle() {
    if (handles_) idle_.give_back(handles_);
    curl_slist_free_all(headers);
  }
  BorrowedHandle(const BorrowedHandle&) = delete;
  BorrowedHandle& operator=(const BorrowedHandle&) = delete;

  CURL* get() const { return handles_.easy; }
  CURLM* multi() const { return handles_.multi; }

  curl_slist* headers = nullptr;

 private:
  IdleHandles& idle_;
  TransferHandles handles_;
};

}  // namespace

// A transfer's membership of the running set while it runs; not admitted once
// cancelled.
class TransferWatch {
 public:
  TransferWatch(TransferCancellation* cancellation, CURLM* multi) : cancellation_(cancellation), multi_(multi) {
    if (!cancellation_) return;
    std::lock_guard lock(cancellation_->mutex_);
    admitted_ = !cancellation_->cancelled_;
    if (admitted_) cancellation_->running_.insert(multi_);
  }
  ~TransferWatch() {
    if (!cancellation_ || !admitted_) return;
    // Under the lock: `cancel` must not wake a multi handle that is back in the idle set.
    std::lock_guard lock(cancellation_->mutex_);
    cancellation_->running_.erase(multi_);
  }
  TransferWatch(const TransferWatch&) = delete;
  TransferWatch& operator=(const TransferWatch&) = delete;

  bool admitted() const { return admitted_; }
  bool cancelled() const { return cancellation_ && cancellation_->cancelled(); }

 private:
  TransferCancellation* cancellation_;
  CURLM* multi_;
  bool admitted_ = true;
};

void TransferCancellation::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (void* multi : running_) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

bool TransferCancellation::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

namespace {

// The transfer of `easy` inside `multi`, until it ends (its outcome) or is
// cancelled (none). libcurl still applies the time limit set on `easy`.
std::optional<CURLcode> run_transfer(CURLM* multi, CURL* easy, const TransferWatch& watch) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  std::optional<CURLcode> outcome;
  while (true) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      outcome = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      outcome = CURLE_RECV_ERROR;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) outcome = message->data.result;
      }
      break;
    }
    if (watch.cancelled()) break;
    // `cancel` wakes this wait; the timeout only bounds it.
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      outcome = CURLE_FAILED_INIT;
      break;
    }
  }
  // Mid-transfer this also closes the connection.
  curl_multi_remove_handle(multi, easy);
  return outcome;
}

struct BodyCollector {
  std::string body;
  std::size_t limit = 0;
};

// The one header the service's answer is read for besides its body.
std::size_t note_retry_after(char* data, std::size_t size, std::size_t count, void* user) {
  auto& retry_after = *static_cast<std::optional<std::string>*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  // A new status line (after an interim answer) starts the headers afresh.
  if (line.starts_with("HTTP/")) retry_after.reset();
  constexpr std::string_view name = "retry-after:";
  if (line.size() >= name.size() && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
      })) {
    std::string_view value = line.substr(name.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    retry_after = std::string(value);
  }
  return length;
}

std::size_t collect_piece(char* data, std::size_t size, std::size_t count, void* user) {
  auto& collector = *static_cast<BodyCollector*>(user);
  const std::size_t piece = size * count;
  // Stop before holding more than the limit; returning short aborts the transfer.
  if (collector.body.size() + piece > collector.limit) return 0;
  collector.body.append(data, piece);
  return piece;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(CurlClientSettings settings) : settings_(std::move(settings)) {}

  bool usable() const { return lookups_.get() != nullptr; }

  const std::string& base_address() const override { return settings_.base_address; }

  Task<std::optional<HttpResponse>> get(std::string url, std::vector<HttpHeader> headers) const override {
    auto call = [this, url = std::move(url), headers = std::move(headers)] { return perform(url, headers); };
    auto performed = offload(settings_.blocking, std::move(call));
    co_return co_await std::move(performed);
  }

 private:
  std::optional<HttpResponse> perform(const std::string& url, const std::vector<HttpHeader>& headers) const {
    BorrowedHandle easy(idle_handles_);
    if (!easy.get()) return std::nullopt;
    CURL* h = easy.get();
    BodyCollector collector{{}, settings_.body_limit};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_SHARE, lookups_.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.time_limit.count()));

    // Only the roots carried by the program: without clearing the file and
    // folder settings libcurl would trust the system's store as well.
    curl_blob roots{const_cast<char*>(settings_.root_certificates.data()), settings_.root_certificates.size(),
                    CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);

    // No answer leaves libcurl to the proxy environment variables; an empty
    // proxy turns those off too, which is what "direct://" asks for.
    const auto proxy = settings_.proxy_for ? settings_.proxy_for(url) : std::nullopt;
    if (proxy) curl_easy_setopt(h, CURLOPT_PROXY, *proxy == "direct://" ? "" : proxy->c_str());

    // A declared length above the limit is refused before the body is read;
    // the write callback enforces it piece by piece otherwise.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.body_limit));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect_piece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);
    std::optional<std::string> retry_after;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &note_retry_after);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &retry_after);

    const std::string agent = "user-agent: " + settings_.user_agent;
    easy.headers = curl_slist_append(easy.headers, agent.c_str());
    for (const auto& header : headers) {
      const std::string line = header.name + ": " + header.value;
      easy.headers = curl_slist_append(easy.headers, line.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);

    const TransferWatch watch(settings_.cancellation.get(), easy.multi());
    if (!watch.admitted()) return std::nullopt;
    const auto finished = run_transfer(easy.multi(), h, watch);
    if (!finished) return std::nullopt;
    const CURLcode outcome = *finished;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // No status line means no response at all; a status with a failed
    // transfer means the body could not be had.
    if (status <= 0 || status > 65535) return std::nullopt;
    HttpResponse response{static_cast<std::uint16_t>(status), std::nullopt, std::move(retry_after)};
    if (outcome == CURLE_OK) response.body = std::move(collector.body);
    return response;
  }

  CurlClientSettings settings_;
  // Declared before the handles: a share must outlive the handles using it.
  SharedLookups lookups_;
  mutable IdleHandles idle_handles_;
};

// The service's address: the one built in. Test builds only: an end-to-end run
// starts its loopback stand-in on a port the system gives, so that runs side by
// side never share one, and names it here; any other address is not taken.
std::string service_base_address() {
#ifdef VELARO_TEST_HOOKS
  if (const char* asked = std::getenv("VELARO_TEST_SERVICE_ADDRESS")) {
    constexpr std::string_view loopback = "https://127.0.0.1:";
    const std::string_view address(asked);
    if (address.starts_with(loopback)) {
      const std::string_view digits = address.substr(loopback.size());
      unsigned port = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      if (error == std::errc() && end == digits.data() + digits.size() && port > 0 && port <= 65535) {
        return std::string(address);
      }
    }
  }
#endif
  return build::service_base_address;
}

}  // namespace

CurlClientSettings service_client_settings(asio::any_io_executor blocking) {
  CurlClientSettings settings;
  settings.base_address = service_base_address();
  settings.root_certificates = std::string(embedded::root_certificates[0].text());
  settings.blocking = std::move(blocking);
  return settings;
}

Result<std::shared_ptr<HttpClient>> make_curl_http_client(CurlClientSettings settings) {
  const Failure invalid = fail("static HTTP client configuration must be valid");
  if (!start_curl_once() || !settings.base_address.starts_with("https://") || settings.root_certificates.empty() ||
      !settings.blocking) {
    return invalid;
  }
  auto client = std::make_shared<CurlHttpClient>(std::move(settings));
  if (!client->usable()) return invalid;
  return std::shared_ptr<HttpClient>(std::move(client));
}

}  // namespace velaro
