#pragma once
// Runs an action once the machine has a network connection again, as GIO's
// network monitor tells it (NetworkManager's view where it runs, the routing
// table otherwise), but waits no longer than a set time: a monitor that
// misses the connection, or a network that never comes, must not cost the
// action.

#include <gio/gio.h>

#include <chrono>
#include <functional>

#include "platform/linux/glib/glib_timer.hpp"

namespace velaro {

class NetworkWait {
 public:
  explicit NetworkWait(std::chrono::milliseconds longest_wait);
  ~NetworkWait();
  NetworkWait(const NetworkWait&) = delete;
  NetworkWait& operator=(const NetworkWait&) = delete;

  // Runs `action` at once when the network is up; otherwise, on the event
  // loop, at the first connection or when the longest wait is over. A second
  // call while waiting takes the place of the first and starts the wait again.
  void run_when_connected(std::function<void()> action);

 private:
  void stop_waiting();
  void finish();
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);

  std::chrono::milliseconds longest_wait_;
  std::function<void()> action_;
  // GIO's own monitor, first asked when a wait begins: making it reads
  // NetworkManager's state over the system bus, which the start need not wait for.
  GNetworkMonitor* monitor_ = nullptr;
  gulong changed_handler_ = 0;
  glib::Timer wait_timer_;
};

}  // namespace velaro
