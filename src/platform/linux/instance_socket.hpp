#pragma once
// The single-instance guard for when the session bus cannot be used: an
// abstract Unix socket whose name is tied to the user's configuration folder.
// Binding it is atomic and it vanishes with its process, so there is no stale
// lock to clean up.
//
// A later launch sends its request as one short line ("quit\n", "start\n" for
// a launch without an option, see `request_word`); the first copy answers
// "ok\n" once it has carried it out. Abstract names are open to every user
// of the machine, so only connections from this user are heard.

#include <glib.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/linux/command_line.hpp"

namespace velaro {

class InstanceSocket {
 public:
  enum class Outcome { first, told_first, first_unreachable, failed };
  using RequestHandler = std::function<void(LaunchRequest)>;

  explicit InstanceSocket(const std::filesystem::path& config_folder);
  ~InstanceSocket();

  InstanceSocket(const InstanceSocket&) = delete;
  InstanceSocket& operator=(const InstanceSocket&) = delete;

  // first: this process holds the name and serves the requests of later
  // launches with `on_request` on the main loop. told_first: another copy
  // holds it and has carried out `request`. first_unreachable: another copy
  // holds it but did not answer. failed: no socket could be made at all.
  Outcome claim(LaunchRequest request, RequestHandler on_request);

 private:
  struct Connection;

  static gboolean on_listener(gint fd, GIOCondition, gpointer self);
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer connection);
  static gboolean on_too_slow(gpointer connection);
  void close_connection(Connection* connection);

  std::string name_;
  int listener_ = -1;
  guint watch_ = 0;
  RequestHandler on_request_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace velaro
