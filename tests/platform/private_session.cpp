/*
 * Starts the processes behind the session-bus tests and offers ways to wait on a bus or the main
 * loop. PrivateBus writes a configuration, spawns a dbus-daemon and reads its address from a pipe;
 * tests pass that address to use_session_bus and to KeyringDaemon, which hands it to its child
 * through the environment. ChildProcess holds both daemons and kills and reaps them. A claimed
 * address is recorded once per process, and wait_for_name_owner asks whatever session bus the
 * process has, so use_session_bus comes first.
 */
#include "private_session.hpp"

#include <cstdlib>
#include <optional>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

namespace velaro::testing {

bool run_past(std::chrono::milliseconds time) {
  bool fired = false;
  const guint timer = g_timeout_add(
      static_cast<guint>(time.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &fired);
  // The callback writes to `fired` in this frame, so a timer that has not fired is removed before
  // returning. One that has fired is already gone through G_SOURCE_REMOVE.
  if (!iterate_until([&] { return fired; }, time + std::chrono::seconds(20))) {
    g_source_remove(timer);
    return false;
  }
  run_what_is_due();
  return true;
}

// The answer to GetId is thrown away; what counts is that the bus replies after handling what this
// connection sent before. An error or a timeout gives false.
bool round_trip(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}
namespace {

using Clock = std::chrono::steady_clock;

struct Spawned {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
};

// `environment` holds name, value, name, value... set on top of ours.
std::optional<Spawned> spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                             bool want_stdin, bool want_stdout, bool quiet = false) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  gchar** envp = g_get_environ();
  // Only whole pairs are used: of three strings, the last is ignored. g_environ_setenv may move
  // the array, so its result replaces `envp`.
  for (std::size_t i = 0; i + 1 < environment.size(); i += 2) {
    envp = g_environ_setenv(envp, environment[i].c_str(), environment[i + 1].c_str(), TRUE);
  }
  Spawned child;
  GError* error = nullptr;
  GPid pid = 0;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the process for us to reap, which the waitpid in
  // ChildProcess::end relies on.
  const gboolean ok =
      g_spawn_async_with_pipes(nullptr, argv.data(), envp,
                               static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                        (quiet ? G_SPAWN_STDERR_TO_DEV_NULL : 0)),
                               nullptr, nullptr, &pid, want_stdin ? &child.stdin_fd : nullptr,
                               want_stdout ? &child.stdout_fd : nullptr, nullptr, &error);
  g_strfreev(envp);
  if (!ok) {
    ADD_FAILURE() << "cannot start " << arguments[0] << ": " << error->message;
    g_error_free(error);
    return std::nullopt;
  }
  child.pid = pid;
  return child;
}

// The first line the child writes, or nothing if none comes in time.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string line;
  while (Clock::now() < deadline) {
    pollfd waiting{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast truncates 0.4 ms left to 0, so one is added to let poll sleep instead of spinning.
    // A timeout goes back to the deadline check.
    if (::poll(&waiting, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    char c = 0;
    // Single bytes leave anything after the newline unread. End of file drops a partial line, so
    // callers get a whole line or an empty string.
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

std::optional<std::string>& claimed_bus_address() {
  static std::optional<std::string> address;
  return address;
}

}  // namespace

GDBusConnection* connect_to_bus(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

::testing::AssertionResult use_session_bus(const std::string& address) {
  auto& claimed = claimed_bus_address();
  if (claimed && *claimed != address) {
    return ::testing::AssertionFailure() << "this process already used another session bus; run each test "
                                            "in its own process (ctest does)";
  }
  // Recorded before connecting, so an unreachable address counts as claimed too.
  claimed = address;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    // An unreachable address is a valid setting for a test; there is just no
    // connection to configure.
    g_error_free(error);
    return ::testing::AssertionSuccess();
  }
  // Connections from g_bus_get_sync start with exit-on-close set, so killing a PrivateBus would
  // otherwise end the test process.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);
  return ::testing::AssertionSuccess();
}

bool wait_for_name_owner(const char* name, std::chrono::milliseconds timeout) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  const auto deadline = Clock::now() + timeout;
  bool owned = false;
  while (!owned && Clock::now() < deadline) {
    // One question may wait 1000 ms for its reply, so the whole wait can overrun `timeout` by
    // about that much.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply != nullptr) {
      gboolean has_owner = FALSE;
      g_variant_get(reply, "(b)", &has_owner);
      g_variant_unref(reply);
      owned = has_owner == TRUE;
    }
    if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  g_object_unref(bus);
  return owned;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  // Without this check, self-assignment would kill the child it is meant to keep.
  if (this != &other) {
    end();
    pid_ = other.pid_;
    // The source must forget the pid, or its destructor would kill the process just handed over.
    other.pid_ = -1;
  }
  return *this;
}

void ChildProcess::end() {
  // kill() takes 0 and -1 to mean many processes, so an unset pid must not reach it. SIGKILL also
  // ends a child that freeze() has stopped.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void ChildProcess::freeze() const {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void ChildProcess::thaw() const {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

PrivateBus::PrivateBus() {
  const auto config = folder_ / "bus.conf";
  write_text(config,
             "<busconfig>\n"
             "  <type>session</type>\n"
             "  <listen>unix:dir=" +
                 folder_.path().string() +
                 "</listen>\n"
                 "  <auth>EXTERNAL</auth>\n"
                 "  <policy context=\"default\">\n"
                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n"
                 "    <allow own=\"*\"/>\n"
                 "  </policy>\n"
                 "</busconfig>\n");
  // The daemon picks its own socket name inside the folder, so the address is known only from the
  // line it prints to this pipe.
  auto child = spawn({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()}, {}, false,
                     true, /*quiet=*/true);  // it complains that it may not raise its file limit
  if (!child) return;
  daemon_ = ChildProcess(child->pid);
  address_ = read_line(child->stdout_fd, std::chrono::seconds(10));
  ::close(child->stdout_fd);
  if (address_.empty()) ADD_FAILURE() << "dbus-daemon printed no address";
}

KeyringDaemon::KeyringDaemon(const std::string& bus_address) {
  const auto home = folder_.path();
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  // Home and the XDG folders all point into the temporary folder, which keeps the daemon away from
  // the user's keyrings.
  auto child =
      spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
             "--control-directory=" + (home / "control").string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_address, "HOME", home.string(), "XDG_DATA_HOME", (home / "data").string(),
             "XDG_CONFIG_HOME", (home / "config").string(), "XDG_RUNTIME_DIR", (home / "run").string()},
            true, false);
  if (!child) return;
  daemon_ = ChildProcess(child->pid);
  constexpr std::string_view password = "test-password";
  // The password goes in without a newline, which would count as part of it; closing the pipe
  // marks its end.
  if (::write(child->stdin_fd, password.data(), password.size()) != static_cast<ssize_t>(password.size())) {
    ADD_FAILURE() << "cannot hand the keyring its password";
  }
  ::close(child->stdin_fd);
}

}  // namespace velaro::testing
