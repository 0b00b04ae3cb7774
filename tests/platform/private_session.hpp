#pragma once
// Private D-Bus buses and keyring daemons for the credential-store tests
// that need a store in a state the shared test keyring must not be put in
// (locked, absent, hung). Everything started here is killed by its owner.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "testing/temp_folder.hpp"

namespace velaro::testing {

// Makes `address` this process's session bus. GDBus keeps the first session
// bus a process opens, so this must run before anything touches the bus, and
// only one address can be used per process (ctest runs each test alone).
// The connection is told not to end the process when the bus goes away.
::testing::AssertionResult use_session_bus(const std::string& address);

// Runs the default main context until `done` or the time is up; gives `done`.
template <typename Done>
bool iterate_until(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

// Runs the default main context for `time`: room for what must not happen.
inline void let_time_pass(std::chrono::milliseconds time) {
  iterate_until([] { return false; }, time);
}

// Runs what the event loop has ready now, until nothing is: room for a
// reaction that would be posted rather than made at once.
inline void run_what_is_due() {
  while (g_main_context_iteration(nullptr, FALSE)) {}
}

// Runs the event loop until a timer started now for `time` has fired (every
// timer of the loop due sooner has had its turn by then), then what that
// left ready; false when the timer has not fired within `time` + 20 s.
bool run_past(std::chrono::milliseconds time);

// The bus has passed a sender's signals on once it has answered a later call
// from that sender: a signal sent next, from anyone, comes after them.
bool round_trip(GDBusConnection* connection);

// A connection of its own to the bus at `address`, for a stand-in service or
// a peer that only pretends to be one; null when the bus refuses it.
GDBusConnection* connect_to_bus(const std::string& address);

// Whether `name` gets an owner on the session bus within `timeout`.
bool wait_for_name_owner(const char* name, std::chrono::milliseconds timeout);

// A started child process, killed and reaped on destruction.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&&) = delete;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess() { end(); }

  bool running() const { return pid_ > 0; }
  // Stops the process without ending it: it keeps its sockets and bus name
  // but answers nothing.
  void freeze() const;
  void thaw() const;

 private:
  void end();

  pid_t pid_ = -1;
};

// A dbus-daemon with no service activation: a name has an owner only if
// the test starts one.
class PrivateBus {
 public:
  PrivateBus();
  bool started() const { return !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  TempFolder folder_;
  std::string address_;
  ChildProcess daemon_;
};

// gnome-keyring's Secret Service on a private bus, with a throw-away home
// whose login keyring is created and unlocked at start.
class KeyringDaemon {
 public:
  explicit KeyringDaemon(const std::string& bus_address);
  bool started() const { return daemon_.running(); }
  void freeze() const { daemon_.freeze(); }
  void thaw() const { daemon_.thaw(); }

 private:
  TempFolder folder_;
  ChildProcess daemon_;
};

}  // namespace velaro::testing
