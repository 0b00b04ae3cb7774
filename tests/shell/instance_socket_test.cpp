// The single-instance guard used without a session bus, with real sockets
// and, where another user of the machine matters, a real process of that
// user (nobody), which needs root to start.
#include "platform/linux/launch/instance_socket.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// A home folder deep in the file system puts the socket past the 108 bytes an
// address holds: the guard must still hold, not leave every launch to start a
// widget of its own.
TEST(InstanceSocket, ASocketDeeperThanAnAddressHoldsStillGuards) {
  TempFolder config, runtime;
  const std::filesystem::path deep = runtime.path() / std::string(60, 'd') / std::string(60, 'e');
  std::filesystem::create_directories(deep);
  const char* kept = std::getenv("XDG_RUNTIME_DIR");
  const std::string kept_runtime = kept ? kept : "";
  setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);

  std::vector<LaunchRequest> heard;
  auto first = std::make_unique<InstanceSocket>(config.path());
  ASSERT_GT(first->socket_path().native().size(), sizeof(sockaddr_un{}.sun_path));
  EXPECT_EQ(first->claim(LaunchRequest::start, [&](LaunchRequest request) { heard.push_back(request); }),
            InstanceSocket::Outcome::first);
  EXPECT_EQ(claim_beside_the_first(config.path(), LaunchRequest::toggle), InstanceSocket::Outcome::told_first);
  EXPECT_EQ(heard, (std::vector{LaunchRequest::toggle}));
  const std::filesystem::path socket_path = first->socket_path();
  EXPECT_TRUE(std::filesystem::exists(socket_path)) << "the socket is not where every launch looks";
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(socket_path));

  if (kept) {
    setenv("XDG_RUNTIME_DIR", kept_runtime.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

// The process's descriptor table made full: the soft limit lowered to just
// above the descriptors in use and every free slot below it taken. Both are
// put back when it goes.
class FullDescriptorTable {
 public:
  FullDescriptorTable() {
    source_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (source_ < 0 || getrlimit(RLIMIT_NOFILE, &before_) != 0) return;
    rlimit lowered = before_;
    lowered.rlim_cur = std::min<rlim_t>(before_.rlim_cur, highest_open() + 16);
    if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
    lowered_ = true;
    while (true) {
      const int taken = fcntl(source_, F_DUPFD_CLOEXEC, 0);
      if (taken < 0) {
        full_ = errno == EMFILE;
        break;
      }
      taken_.push_back(taken);
    }
  }
  ~FullDescriptorTable() {
    free();
    if (source_ >= 0) close(source_);
  }
  FullDescriptorTable(const FullDescriptorTable&) = delete;
  FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

  bool full() const { return full_; }
  void free() {
    for (const int taken : taken_) close(taken);
    taken_.clear();
    if (lowered_) setrlimit(RLIMIT_NOFILE, &before_);
    lowered_ = false;
  }

 private:
  static rlim_t highest_open() {
    rlim_t highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max<rlim_t>(highest, std::stoul(entry.path().filename().string()));
    }
    return highest;
  }

  int source_ = -1;
  rlimit before_{};
  bool lowered_ = false;
  bool full_ = false;
  std::vector<int> taken_;
};

// How many of `rounds` passes of the default main context found something to
// run, without ever waiting.
int busy_passes(int rounds) {
  int busy = 0;
  for (int i = 0; i < rounds; ++i) busy += g_main_context_iteration(nullptr, FALSE) ? 1 : 0;
  return busy;
}

// A later launch that finds the first copy out of descriptors: the first copy
// cannot take the connection yet, must not spin on it meanwhile, and serves it
// once descriptors are free again.
TEST(InstanceSocket, AFullDescriptorTableNeitherSpinsTheLoopNorLosesTheLaunch) {
  TempFolder config;
  std::vector<LaunchRequest> heard;
  InstanceSocket first(config.path());
  ASSERT_EQ(first.claim(LaunchRequest::start, [&](LaunchRequest request) { heard.push_back(request); }),
            InstanceSocket::Outcome::first);
  // The later launch's end, connected and its line sent before the table fills:
  // the connection waits in the listener's queue.
  const int later = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(later, 0);
  const SocketAddress address = path_address(first.socket_path());
  ASSERT_EQ(connect(later, reinterpret_cast<const sockaddr*>(&address.address), address.length), 0);
  ASSERT_EQ(send(later, "toggle\n", 7, MSG_NOSIGNAL), 7);

  FullDescriptorTable table;
  ASSERT_TRUE(table.full());
  // The first pass meets the listener and fails to accept; after it the loop
  // has nothing to do until the table has room again.
  const int busy = busy_passes(1000);
  table.free();
  EXPECT_GE(busy, 1) << "the listener never met the waiting launch";
  EXPECT_LE(busy, 2) << "the listener ran again and again while no descriptor was free";
  EXPECT_TRUE(heard.empty());

  ASSERT_TRUE(iterate_until([&] { return !heard.empty(); }, std::chrono::seconds(5)))
      << "the launch was not served once descriptors were free";
  EXPECT_EQ(heard, std::vector{LaunchRequest::toggle});
  char reply[8] = {};
  pollfd readable{later, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 5000), 1);
  const ssize_t count = recv(later, reply, sizeof(reply), 0);
  close(later);
  ASSERT_GT(count, 0);
  EXPECT_EQ(std::string(reply, static_cast<std::size_t>(count)), "ok\n");
}

}  // namespace
}  // namespace velaro
