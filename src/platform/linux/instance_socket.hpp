#pragma once
// The single-instance guard for when the session bus cannot be used: an
// abstract Unix socket whose name is tied to the user's configuration folder.
// Binding it is atomic and it vanishes with its process, so there is no stale
// lock to clean up.

#include <glib.h>

#include <filesystem>
#include <functional>

namespace velaro {

class InstanceSocket {
 public:
  enum class Outcome { first, told_first, first_unreachable, failed };

  explicit InstanceSocket(const std::filesystem::path& config_folder);
  ~InstanceSocket();

  InstanceSocket(const InstanceSocket&) = delete;
  InstanceSocket& operator=(const InstanceSocket&) = delete;

  // first: this process holds the name and serves later launches with
  // `on_second_launch` on the main loop. told_first: another copy holds it
  // and was asked to come forward. first_unreachable: another copy holds it
  // but did not take the request. failed: no socket could be made at all.
  Outcome claim(std::function<void()> on_second_launch);

 private:
  static gboolean on_connection(gint fd, GIOCondition, gpointer self);

  std::string name_;
  int listener_ = -1;
  guint watch_ = 0;
  std::function<void()> on_second_launch_;
};

}  // namespace velaro
