#include "platform/linux/launch/status_client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "app/bar_status.hpp"
#include "history/history_database.hpp"
#include "platform/linux/glib/local_time.hpp"
#include "platform/linux/launch/instance_socket.hpp"
#include "profiles/settings_files.hpp"
#include "shell/setup.hpp"

namespace velaro {
namespace {

// A widget that does not answer within this is taken for none.
constexpr int first_answer_wait_ms = 1000;
// Longer lines are no status of ours.
constexpr std::size_t longest_status_line = std::size_t{64} * 1024;

// A connection to the running widget's socket, when one answers as this user.
class WidgetConnection {
 public:
  explicit WidgetConnection(const std::filesystem::path& config_folder) {
    const auto address = UnixSocketAddress::of(instance_socket_path(config_folder));
    if (!address) return;
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (connect(fd_, address->get(), address->size()) != 0 || !peer_is_this_user(fd_)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~WidgetConnection() {
    if (fd_ >= 0) close(fd_);
  }
  WidgetConnection(const WidgetConnection&) = delete;
  WidgetConnection& operator=(const WidgetConnection&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool ask(std::string_view word) {
    const std::string line = std::string(word) + "\n";
    return send(fd_, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  }

  // The next line, without its end; none at the end of the connection or
  // when `wait_ms` (-1: no limit) passed first.
  std::optional<std::string> next_line(int wait_ms) {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (buffer_.size() > longest_status_line) return std::nullopt;
      pollfd readable{fd_, POLLIN, 0};
      const int ready = poll(&readable, 1, wait_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready != 1) return std::nullopt;
      char chunk[4096];
      const ssize_t count = recv(fd_, chunk, sizeof(chunk), 0);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// With no widget running: the active key's last reading in the history,
// read only, said to be as old as it is.
OrderedJson status_from_history(const std::filesystem::path& config_folder) {
  const WidgetPreferences preferences = load_preferences(config_folder / "preferences.json");
  const ApiKeySettings settings = load_key_settings(config_folder / "api-key-profiles.json");
  const auto now = std::chrono::system_clock::now();
  BalanceSnapshot snapshot = not_connected_snapshot();
  StatusSource source = StatusSource::widget;
  if (settings.active_profile_id) {
    snapshot = BalanceSnapshot{};
    source = StatusSource::history;
    if (const auto data_folder = resolve_data_folder()) {
      if (auto database = HistoryDatabase::open_read_only(*data_folder / history_file_name); database && *database) {
        if (const auto last = (*database)->last_balances()) {
          if (const auto found = last->balances.find(*settings.active_profile_id); found != last->balances.end()) {
            snapshot.balance = found->second.balance;
            snapshot.unit = found->second.unit;
            snapshot.updated_at = rfc3339_utc(found->second.read_at);
            snapshot.as_of_date = service_day_at(found->second.read_at);
          }
        }
      }
    }
    snapshot.status = "stale";
  }
  return json_of(bar_status(snapshot, preferences.language, now, local_utc_offset(), source));
}

bool shows_figures(const OrderedJson& status) { return status.contains("balance") && !status["balance"].is_null(); }

// Prints one status; tells whether it showed figures.
bool print(const OrderedJson& status, bool json, std::FILE* out) {
  if (json) {
    std::fprintf(out, "%s\n", status.dump(-1, ' ', false, OrderedJson::error_handler_t::replace).c_str());
  } else {
    const std::string text =
        status.contains("text") && status["text"].is_string() ? status["text"].get<std::string>() : std::string();
    std::fprintf(out, "%s\n", text.c_str());
  }
  std::fflush(out);
  return shows_figures(status);
}

std::optional<OrderedJson> parsed(const std::optional<std::string>& line) {
  if (!line) return std::nullopt;
  OrderedJson status = OrderedJson::parse(*line, nullptr, false);
  if (status.is_discarded() || !status.is_object()) return std::nullopt;
  return status;
}

}  // namespace

int print_status(const std::filesystem::path& config_folder, StatusOptions options, std::FILE* out) {
  WidgetConnection widget(config_folder);
  if (widget.connected() && widget.ask(options.follow ? "follow" : "status")) {
    if (auto first = parsed(widget.next_line(first_answer_wait_ms))) {
      bool shown = print(*first, options.json, out);
      if (!options.follow) return shown ? 0 : 1;
      // The widget tells each change; the end of the connection is its quitting.
      while (auto next = widget.next_line(-1)) {
        if (auto status = parsed(next)) shown = print(*status, options.json, out);
      }
    }
  }
  return print(status_from_history(config_folder), options.json, out) ? 0 : 1;
}

}  // namespace velaro
