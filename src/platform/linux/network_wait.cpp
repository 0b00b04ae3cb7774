/*
 * Runs an action at once when the network is available, else at the first change to available or
 * after longest_wait_, whichever comes first. One action is held at a time: a new call drops the
 * one still waiting.
 */
#include "platform/linux/network_wait.hpp"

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
  wait_timer_ = g_timeout_add(static_cast<guint>(longest_wait_.count()), on_wait_over, this);
}

void NetworkWait::stop_waiting() {
  if (changed_handler_) g_signal_handler_disconnect(monitor_, changed_handler_);
  changed_handler_ = 0;
  if (wait_timer_) g_source_remove(wait_timer_);
  wait_timer_ = 0;
  action_ = nullptr;
}

void NetworkWait::finish() {
  // Taken out first, because stop_waiting clears action_. It runs last, with handler and timer
  // gone, so it may itself call run_when_connected.
  std::function<void()> action = std::move(action_);
  stop_waiting();
  if (action) action();
}

void NetworkWait::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  if (available) static_cast<NetworkWait*>(self)->finish();
}

gboolean NetworkWait::on_wait_over(gpointer self) {
  auto* wait = static_cast<NetworkWait*>(self);
  // The return value ends this source; with the id cleared, stop_waiting does not remove it again.
  wait->wait_timer_ = 0;
  wait->finish();
  return G_SOURCE_REMOVE;
}

}  // namespace velaro
