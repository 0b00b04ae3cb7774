/*
 * Keeps at most one pending action, and lets the monitor's signal and the timer race to `finish`,
 * which disarms both before the action runs.
 */
#include "platform/linux/session/network_wait.hpp"

#include <utility>

namespace velaro {

NetworkWait::NetworkWait(std::chrono::milliseconds longest_wait) : longest_wait_(longest_wait) {}

NetworkWait::~NetworkWait() { stop_waiting(); }

void NetworkWait::run_when_connected(std::function<void()> action) {
  stop_waiting();
  if (!monitor_) monitor_ = g_network_monitor_get_default();
  if (g_network_monitor_get_network_available(monitor_)) {
    action();
    return;
  }
  action_ = std::move(action);
  changed_handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
  wait_timer_.start(longest_wait_, [this] { finish(); });
}

void NetworkWait::stop_waiting() {
  if (changed_handler_) g_signal_handler_disconnect(monitor_, changed_handler_);
  changed_handler_ = 0;
  wait_timer_.cancel();
  action_ = nullptr;
}

void NetworkWait::finish() {
  // Taken out first because `stop_waiting` clears `action_`. Running it last lets the action begin
  // a new wait without having that one torn down here.
  std::function<void()> action = std::move(action_);
  stop_waiting();
  if (action) action();
}

void NetworkWait::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  if (available) static_cast<NetworkWait*>(self)->finish();
}

}  // namespace velaro
