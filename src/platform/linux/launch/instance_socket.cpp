#include "platform/linux/launch/instance_socket.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "build_settings.hpp"
#include "platform/linux/glib/glib_timer.hpp"
#include "support/failure_log.hpp"

namespace velaro {
namespace {

// A request line is one short word; anything longer is not ours.
constexpr std::size_t longest_request_line = 32;
// How long a connection may take to say its line.
constexpr std::chrono::milliseconds line_wait{2000};
// How long a later launch waits for the first copy to carry out its request;
// the first copy may still be in its setup step.
constexpr int answer_wait_ms = 10000;
constexpr std::string_view answer = "ok\n";
// How long the listener goes unwatched when a connection cannot be taken
// (no descriptor left): the connection stays ready, and watching it at once
// again would run the loop flat out.
constexpr std::chrono::milliseconds listening_pause{500};

// Sends the request and waits for the first copy's answer.
bool tell_first(int client, LaunchRequest request) {
  const std::string line = std::string(request_word(request)) + "\n";
  if (send(client, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return false;
  std::string received;
  pollfd readable{client, POLLIN, 0};
  while (received.size() < answer.size() && poll(&readable, 1, answer_wait_ms) == 1) {
    char buffer[longest_request_line];
    const ssize_t count = recv(client, buffer, sizeof(buffer), 0);
    if (count <= 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  return received.starts_with(answer);
}

}  // namespace

std::optional<UnixSocketAddress> UnixSocketAddress::of(const std::filesystem::path& path) {
  UnixSocketAddress made;
  made.address_.sun_family = AF_UNIX;
  std::string text = path.native();
  if (text.size() >= sizeof(made.address_.sun_path)) {
    made.folder_ = open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (made.folder_ < 0) return std::nullopt;
    text = "/proc/self/fd/" + std::to_string(made.folder_) + "/" + path.filename().native();
    if (text.size() >= sizeof(made.address_.sun_path)) return std::nullopt;
  }
  std::memcpy(made.address_.sun_path, text.data(), text.size());
  return made;
}

UnixSocketAddress::UnixSocketAddress(UnixSocketAddress&& other) noexcept
    : address_(other.address_), folder_(std::exchange(other.folder_, -1)) {}

UnixSocketAddress::~UnixSocketAddress() {
  if (folder_ >= 0) close(folder_);
}

bool peer_is_this_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

struct InstanceSocket::Connection {
  InstanceSocket* owner = nullptr;
  int fd = -1;
  guint watch = 0;
  glib::Timer timeout;
  std::string line;
  bool follows = false;  // a bar that is told each change
};

std::filesystem::path instance_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::filesystem::path(runtime) / build::application_id;
  }
  // A launch from cron or ssh often has no XDG_RUNTIME_DIR, though the
  // session it wants to reach has one: the folder logind makes for the user.
  const std::filesystem::path user_run = "/run/user/" + std::to_string(getuid());
  struct stat found {};
  if (lstat(user_run.c_str(), &found) == 0 && S_ISDIR(found.st_mode) && found.st_uid == getuid()) {
    return user_run / build::application_id;
  }
  // No runtime folder at all: a folder of our own in the cache (GLib's own
  // fallback for the runtime folder would be the whole cache folder).
  return std::filesystem::path(g_get_user_cache_dir()) / build::application_id / "instance";
}

namespace {
// One socket per configuration folder: the folder path is hashed because
// socket paths are short.
std::string instance_base(const std::filesystem::path& config_folder) {
  return "instance-" + std::to_string(std::hash<std::string>{}(config_folder.string()));
}
}  // namespace

std::filesystem::path instance_socket_path(const std::filesystem::path& config_folder) {
  return instance_folder() / (instance_base(config_folder) + ".socket");
}

InstanceSocket::InstanceSocket(const std::filesystem::path& config_folder) {
  folder_ = instance_folder();
  lock_path_ = folder_ / (instance_base(config_folder) + ".lock");
  socket_path_ = instance_socket_path(config_folder);
}

InstanceSocket::~InstanceSocket() {
  while (!connections_.empty()) close_connection(connections_.front().get());
  if (watch_) g_source_remove(watch_);
  if (listener_ >= 0) {
    close(listener_);
    // Removed while the lock is still held: the next first copy's socket
    // cannot be the one removed.
    unlink(socket_path_.c_str());
  }
  if (lock_ >= 0) close(lock_);
}

bool InstanceSocket::private_folder_ready() const {
  std::error_code error;
  std::filesystem::create_directories(folder_.parent_path(), error);
  if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat found {};
  if (lstat(folder_.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != getuid()) return false;
  // A folder of ours that others may enter is closed to them.
  return (found.st_mode & 077) == 0 || chmod(folder_.c_str(), 0700) == 0;
}

InstanceSocket::Outcome InstanceSocket::claim(LaunchRequest request, RequestHandler on_request) {
  if (!private_folder_ready()) return Outcome::failed;
  const auto address = UnixSocketAddress::of(socket_path_);
  if (!address) return Outcome::failed;
  const int lock = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return Outcome::failed;
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(lock);
    return held ? tell_first_copy(request) : Outcome::failed;
  }
  // A socket file left by a copy that crashed is in the way.
  unlink(socket_path_.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0 || bind(listener, address->get(), address->size()) != 0 || listen(listener, 4) != 0) {
    if (listener >= 0) close(listener);
    close(lock);
    return Outcome::failed;
  }
  lock_ = lock;
  listener_ = listener;
  on_request_ = std::move(on_request);
  watch_listener();
  return Outcome::first;
}

void InstanceSocket::watch_listener() { watch_ = g_unix_fd_add(listener_, G_IO_IN, on_listener, this); }

InstanceSocket::Outcome InstanceSocket::tell_first_copy(LaunchRequest request) const {
  const auto address = UnixSocketAddress::of(socket_path_);
  if (!address) return Outcome::failed;
  // The first copy may be busy starting up, its socket not yet made; try to
  // reach it a few times.
  for (int attempt = 0; attempt < 40; ++attempt) {
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return Outcome::failed;
    if (connect(client, address->get(), address->size()) == 0) {
      // Whoever answers must be this user: a request is not told to anyone else.
      const bool told = peer_is_this_user(client) && tell_first(client, request);
      close(client);
      return told ? Outcome::told_first : Outcome::first_unreachable;
    }
    close(client);
    g_usleep(50'000);
  }
  return Outcome::first_unreachable;
}

gboolean InstanceSocket::on_listener(gint fd, GIOCondition, gpointer self) {
  auto* guard = static_cast<InstanceSocket*>(self);
  while (true) {
    const int accepted = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      // Out of descriptors or memory: the connection waits in the queue and
      // is taken after the pause.
      log_failure("another launch not taken yet", std::strerror(errno));
      guard->watch_ = 0;
      guard->listening_pause_.start(listening_pause, [guard] { guard->watch_listener(); });
      return G_SOURCE_REMOVE;
    }
    if (!peer_is_this_user(accepted)) {
      close(accepted);
      continue;
    }
    // The line may not have arrived yet: each connection waits on its own.
    auto connection = std::make_unique<Connection>();
    connection->owner = guard;
    connection->fd = accepted;
    connection->watch = g_unix_fd_add(accepted, G_IO_IN, on_readable, connection.get());
    connection->timeout.start(line_wait, [guard, held = connection.get()] { guard->close_connection(held); });
    guard->connections_.push_back(std::move(connection));
  }
  return G_SOURCE_CONTINUE;
}

gboolean InstanceSocket::on_readable(gint fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  InstanceSocket* guard = connection->owner;
  char buffer[longest_request_line];
  const ssize_t count = recv(fd, buffer, sizeof(buffer), 0);
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (count > 0) connection->line.append(buffer, static_cast<std::size_t>(count));
  const std::size_t end = connection->line.find('\n');
  if (end == std::string::npos && count > 0 && connection->line.size() < longest_request_line) return G_SOURCE_CONTINUE;

  const std::string_view word =
      end == std::string::npos ? std::string_view() : std::string_view(connection->line).substr(0, end);
  if ((word == "status" || word == "follow") && guard->current_status_) {
    const bool sent = send_line(fd, guard->current_status_());
    if (sent && word == "follow") {
      // From now on only its end is watched; tell_followers() writes to it.
      connection->follows = true;
      connection->timeout.cancel();
      connection->watch =
          g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_follower_gone, connection);
      return G_SOURCE_REMOVE;
    }
    connection->watch = 0;
    guard->close_connection(connection);
    return G_SOURCE_REMOVE;
  }
  const auto request = end == std::string::npos ? std::nullopt : request_from_word(word);
  if (request) {
    if (guard->on_request_) guard->on_request_(*request);
    if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
      log_failure("answer to another launch not sent", std::strerror(errno));
    }
  }
  // Returning G_SOURCE_REMOVE ends the watch; the rest of the connection goes now.
  connection->watch = 0;
  guard->close_connection(connection);
  return G_SOURCE_REMOVE;
}

// A follower says nothing more: anything readable is its end (or noise).
gboolean InstanceSocket::on_follower_gone(gint, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  connection->watch = 0;
  connection->owner->close_connection(connection);
  return G_SOURCE_REMOVE;
}

bool InstanceSocket::send_line(int fd, const std::string& line) {
  const std::string whole = line + "\n";
  // Lines are small and a bar reads them as they come; one that cannot take
  // a whole line now is dropped rather than waited for.
  return send(fd, whole.data(), whole.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(whole.size());
}

void InstanceSocket::serve_status(std::function<std::string()> current) { current_status_ = std::move(current); }

void InstanceSocket::tell_followers(const std::string& line) {
  std::vector<Connection*> gone;
  for (const auto& connection : connections_) {
    if (connection->follows && !send_line(connection->fd, line)) gone.push_back(connection.get());
  }
  for (Connection* connection : gone) close_connection(connection);
}

void InstanceSocket::close_connection(Connection* connection) {
  if (connection->watch) g_source_remove(connection->watch);
  close(connection->fd);
  connections_.remove_if([connection](const auto& held) { return held.get() == connection; });
}

}  // namespace velaro
