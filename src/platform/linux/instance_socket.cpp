#include "platform/linux/instance_socket.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "build_settings.hpp"

namespace velaro {
namespace {

sockaddr_un abstract_address(const std::string& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A leading NUL puts the name in the abstract namespace.
  const std::size_t size = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), size);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return address;
}

}  // namespace

InstanceSocket::InstanceSocket(const std::filesystem::path& config_folder) {
  // One name per user and configuration folder: the folder path is hashed
  // because abstract names are short.
  name_ = std::string(build::application_id) + "." + std::to_string(getuid()) + "." +
          std::to_string(std::hash<std::string>{}(config_folder.string()));
}

InstanceSocket::~InstanceSocket() {
  if (watch_) g_source_remove(watch_);
  if (listener_ >= 0) close(listener_);
}

InstanceSocket::Outcome InstanceSocket::claim(std::function<void()> on_second_launch) {
  socklen_t length = 0;
  const sockaddr_un address = abstract_address(name_, length);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return Outcome::failed;
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(listener, 4) == 0) {
    listener_ = listener;
    on_second_launch_ = std::move(on_second_launch);
    watch_ = g_unix_fd_add(listener_, G_IO_IN, on_connection, this);
    return Outcome::first;
  }
  const bool taken = errno == EADDRINUSE;
  close(listener);
  if (!taken) return Outcome::failed;

  // The first copy may be busy starting up; ask a few times before giving up.
  for (int attempt = 0; attempt < 40; ++attempt) {
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return Outcome::failed;
    const bool told = connect(client, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                      send(client, "show\n", 5, MSG_NOSIGNAL) == 5;
    close(client);
    if (told) return Outcome::told_first;
    g_usleep(50 * 1000);
  }
  return Outcome::first_unreachable;
}

gboolean InstanceSocket::on_connection(gint fd, GIOCondition, gpointer self) {
  auto* guard = static_cast<InstanceSocket*>(self);
  // The second copy's words do not matter: its arguments are ignored.
  while (true) {
    const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) break;
    close(connection);
    if (guard->on_second_launch_) guard->on_second_launch_();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace velaro
