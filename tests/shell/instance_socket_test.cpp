// The single-instance guard used without a session bus, with real sockets
// and, where another user of the machine matters, a real process of that
// user (nobody), which needs root to start.
#include "platform/linux/instance_socket.hpp"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "private_session.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::iterate_until;
using testing::TempFolder;

constexpr uid_t nobody = 65534;

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

SocketAddress path_address(const std::filesystem::path& path) {
  SocketAddress socket;
  socket.address.sun_family = AF_UNIX;
  std::strncpy(socket.address.sun_path, path.c_str(), sizeof(socket.address.sun_path) - 1);
  socket.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.string().size() + 1);
  return socket;
}

// The abstract name a guard of this user for `config_folder` would take:
// anybody on the machine can work it out and take it first.
SocketAddress predictable_abstract_address(const std::filesystem::path& config_folder) {
  const std::string name = std::string(build::application_id) + "." + std::to_string(getuid()) + "." +
                           std::to_string(std::hash<std::string>{}(config_folder.string()));
  SocketAddress socket;
  socket.address.sun_family = AF_UNIX;
  std::memcpy(socket.address.sun_path + 1, name.data(), name.size());
  socket.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return socket;
}

// A process of the user nobody that listens at an address and answers every
// line as a first copy would, telling the test what it heard.
class OtherUserListener {
 public:
  enum class Bind { as_that_user, before_becoming_that_user };

  OtherUserListener(const SocketAddress& where, Bind when) {
    int report[2];
    if (pipe(report) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      listen_in_child(where, when, report[1]);
    }
    close(report[1]);
    report_ = report[0];
  }
  ~OtherUserListener() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (report_ >= 0) close(report_);
  }
  OtherUserListener(const OtherUserListener&) = delete;
  OtherUserListener& operator=(const OtherUserListener&) = delete;

  // "listening", or "refused" when that user may not bind there.
  std::string started() { return read_report(std::chrono::seconds(5)); }
  // The line heard within `wait`, or nothing.
  std::string heard(std::chrono::milliseconds wait) { return read_report(wait); }

 private:
  // Only calls that are safe after a fork of a threaded process.
  [[noreturn]] static void listen_in_child(const SocketAddress& where, Bind when, int report) {
    const auto say = [report](const char* text, std::size_t size) { (void)!write(report, text, size); };
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    const auto* address = reinterpret_cast<const sockaddr*>(&where.address);
    if (when == Bind::before_becoming_that_user && bind(listener, address, where.length) != 0) _exit(1);
    if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
        setresuid(nobody, nobody, nobody) != 0) {
      _exit(1);
    }
    if (when == Bind::as_that_user && bind(listener, address, where.length) != 0) {
      say("refused", 7);
      _exit(0);
    }
    // The credentials a peer sees are the ones in force here.
    if (listen(listener, 4) != 0) _exit(1);
    say("listening", 9);
    while (true) {
      const int connection = accept(listener, nullptr, nullptr);
      if (connection < 0) continue;
      char line[32];
      const ssize_t count = recv(connection, line, sizeof(line), 0);
      if (count > 0) say(line, static_cast<std::size_t>(count));
      (void)send(connection, "ok\n", 3, MSG_NOSIGNAL);
      close(connection);
    }
  }

  std::string read_report(std::chrono::milliseconds wait) {
    if (report_ < 0) return "not started";
    pollfd readable{report_, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(wait.count())) != 1) return {};
    char text[64];
    const ssize_t count = read(report_, text, sizeof(text));
    return count > 0 ? std::string(text, static_cast<std::size_t>(count)) : std::string();
  }

  pid_t pid_ = -1;
  int report_ = -1;
};

#define SKIP_UNLESS_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "starting a process of another user needs root"

TEST(InstanceSocket, AnotherUsersListenerNeitherTakesTheGuardNorHearsALaunch) {
  SKIP_UNLESS_ROOT();
  TempFolder config;
  OtherUserListener squatter(predictable_abstract_address(config.path()), OtherUserListener::Bind::as_that_user);
  ASSERT_EQ(squatter.started(), "listening");

  std::vector<LaunchRequest> heard;
  InstanceSocket guard(config.path());
  EXPECT_EQ(guard.claim(LaunchRequest::quit, [&](LaunchRequest request) { heard.push_back(request); }),
            InstanceSocket::Outcome::first);
  EXPECT_EQ(squatter.heard(std::chrono::milliseconds(300)), "") << "another user heard the launch";
  EXPECT_TRUE(heard.empty());

  // Nor can that user put a socket of its own where the guard's lives.
  OtherUserListener intruder(path_address(guard.socket_path().parent_path() / "intruder.socket"),
                             OtherUserListener::Bind::as_that_user);
  EXPECT_EQ(intruder.started(), "refused");
}

// Only one who may write in the folder can put a listener of another user in
// the guard's place (here root does it): a later launch still tells it nothing.
TEST(InstanceSocket, ALaunchTellsNothingToAListenerOfAnotherUser) {
  SKIP_UNLESS_ROOT();
  TempFolder config;
  std::vector<LaunchRequest> heard;
  InstanceSocket first(config.path());
  ASSERT_EQ(first.claim(LaunchRequest::start, [&](LaunchRequest request) { heard.push_back(request); }),
            InstanceSocket::Outcome::first);
  std::filesystem::remove(first.socket_path());
  OtherUserListener impostor(path_address(first.socket_path()), OtherUserListener::Bind::before_becoming_that_user);
  ASSERT_EQ(impostor.started(), "listening");

  InstanceSocket later(config.path());
  EXPECT_EQ(later.claim(LaunchRequest::quit, {}), InstanceSocket::Outcome::first_unreachable);
  EXPECT_EQ(impostor.heard(std::chrono::milliseconds(300)), "") << "a listener of another user heard the launch";
  EXPECT_TRUE(heard.empty());
}

// A later launch made while the first copy's main loop runs, as a real one is.
InstanceSocket::Outcome claim_beside_the_first(const std::filesystem::path& config, LaunchRequest request) {
  std::atomic<bool> finished = false;
  InstanceSocket::Outcome outcome = InstanceSocket::Outcome::failed;
  std::thread later([&] {
    outcome = InstanceSocket(config).claim(request, {});
    finished = true;
  });
  iterate_until([&] { return finished.load(); }, std::chrono::seconds(15));
  later.join();
  return outcome;
}

TEST(InstanceSocket, TheFirstCopyHearsLaterLaunchesEvenWhereACrashedCopyLeftItsSocket) {
  TempFolder config;
  std::vector<LaunchRequest> heard;
  auto first = std::make_unique<InstanceSocket>(config.path());
  {
    // What a copy that crashed leaves behind: a socket file nobody serves.
    std::filesystem::create_directories(first->socket_path().parent_path());
    std::filesystem::permissions(first->socket_path().parent_path(), std::filesystem::perms::owner_all);
    const SocketAddress crashed = path_address(first->socket_path());
    const int left = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(left, reinterpret_cast<const sockaddr*>(&crashed.address), crashed.length), 0);
    close(left);
    ASSERT_TRUE(std::filesystem::exists(first->socket_path()));
  }
  ASSERT_EQ(first->claim(LaunchRequest::start, [&](LaunchRequest request) { heard.push_back(request); }),
            InstanceSocket::Outcome::first);

  EXPECT_EQ(claim_beside_the_first(config.path(), LaunchRequest::toggle), InstanceSocket::Outcome::told_first);
  EXPECT_EQ(claim_beside_the_first(config.path(), LaunchRequest::quit), InstanceSocket::Outcome::told_first);
  EXPECT_EQ(heard, (std::vector{LaunchRequest::toggle, LaunchRequest::quit}));
  // Another configuration folder is another widget.
  TempFolder other_config;
  InstanceSocket other(other_config.path());
  EXPECT_EQ(other.claim(LaunchRequest::start, {}), InstanceSocket::Outcome::first);

  // Once the first copy has gone, the next launch is the first.
  const auto socket_path = first->socket_path();
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(socket_path));
  InstanceSocket next(config.path());
  EXPECT_EQ(next.claim(LaunchRequest::start, {}), InstanceSocket::Outcome::first);
}

}  // namespace
}  // namespace velaro
