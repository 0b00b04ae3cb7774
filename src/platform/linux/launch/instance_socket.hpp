#pragma once
// The single-instance guard that every kind of launch can reach, with or
// without the session bus (cron, ssh and user units often have none): a
// socket in a folder of the user's runtime folder that only this user may
// enter, so no other user can take its place or hear what a launch asks.
// Every running widget holds the lock file beside it and serves the socket;
// the lock goes with its process, so a crashed copy leaves no lock, and the
// socket file it left is replaced by the next first copy.
//
// A later launch sends its request as one short line ("quit\n", "start\n" for
// a launch without an option, see `request_word`); the first copy answers
// "ok\n" once it has carried it out. Each end checks that the other runs as
// this user.

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/glib/glib_timer.hpp"
#include "platform/linux/launch/command_line.hpp"

namespace velaro {

// Where every kind of launch finds the lock and the socket, worked out the
// same way whatever the launch inherited: $XDG_RUNTIME_DIR, else the user's
// /run/user/<uid> when it exists and is the user's, else a folder of the cache.
std::filesystem::path instance_folder();
// The socket of the widget that keeps its settings in `config_folder`.
std::filesystem::path instance_socket_path(const std::filesystem::path& config_folder);
// A Unix socket's address for binding or connecting. A path longer than an
// address holds (108 bytes: a home folder deep in the file system) is reached
// through its folder, kept open while the address lives and named as
// /proc/self/fd/<folder>/<name>, which the kernel follows like any path; the
// socket file is the same, so every launch finds it whichever way it names it.
class UnixSocketAddress {
 public:
  // None when even the short form does not fit, or the folder cannot be opened.
  static std::optional<UnixSocketAddress> of(const std::filesystem::path& path);
  ~UnixSocketAddress();
  UnixSocketAddress(UnixSocketAddress&& other) noexcept;
  UnixSocketAddress& operator=(UnixSocketAddress&&) = delete;
  UnixSocketAddress(const UnixSocketAddress&) = delete;
  UnixSocketAddress& operator=(const UnixSocketAddress&) = delete;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof(address_); }

 private:
  UnixSocketAddress() = default;
  sockaddr_un address_{};
  int folder_ = -1;
};
// Whether the other end of a connection runs as this user: nothing is told
// to, or taken from, anyone else.
bool peer_is_this_user(int connection);

class InstanceSocket {
 public:
  enum class Outcome { first, told_first, first_unreachable, failed };
  using RequestHandler = std::function<void(LaunchRequest)>;

  explicit InstanceSocket(const std::filesystem::path& config_folder);
  ~InstanceSocket();

  InstanceSocket(const InstanceSocket&) = delete;
  InstanceSocket& operator=(const InstanceSocket&) = delete;

  // first: this process holds the lock and serves the requests of later
  // launches with `on_request` on the main loop. told_first: another copy
  // holds it and has carried out `request`. first_unreachable: another copy
  // holds it but did not answer, or what answered is not this user's.
  // failed: no lock or socket could be made at all.
  Outcome claim(LaunchRequest request, RequestHandler on_request);

  const std::filesystem::path& socket_path() const { return socket_path_; }

  // What a bar is told (`--status`): "status\n" is answered with the line
  // `current` gives and the end; "follow\n" with that line, then the line
  // given to tell_followers() at each change, until this copy ends. A
  // follower costs nothing between changes.
  void serve_status(std::function<std::string()> current);
  void tell_followers(const std::string& line);

 private:
  struct Connection;

  static gboolean on_listener(gint fd, GIOCondition, gpointer self);
  void watch_listener();
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer connection);
  static gboolean on_follower_gone(gint fd, GIOCondition condition, gpointer connection);
  // Sends `line` and its end; false when the other end cannot take it.
  static bool send_line(int fd, const std::string& line);
  void close_connection(Connection* connection);

  // Makes the lock and socket folder, or finds it as only this user may have made it.
  bool private_folder_ready() const;
  Outcome tell_first_copy(LaunchRequest request) const;

  std::filesystem::path folder_;
  std::filesystem::path lock_path_;
  std::filesystem::path socket_path_;
  int lock_ = -1;
  int listener_ = -1;
  guint watch_ = 0;
  // While set, the listener is not watched: accepting failed for want of
  // descriptors or memory.
  glib::Timer listening_pause_;
  RequestHandler on_request_;
  std::function<std::string()> current_status_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace velaro
