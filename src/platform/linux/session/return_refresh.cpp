#include "platform/linux/session/return_refresh.hpp"

#include <utility>

namespace velaro {

ReturnRefresh::ReturnRefresh(std::function<void()> refresh, std::chrono::milliseconds longest_network_wait)
    : refresh_(std::move(refresh)), network_wait_(longest_network_wait) {}

void ReturnRefresh::resumed(bool session_away) {
  if (!session_away) network_wait_.run_when_connected(refresh_);
}

// A wait already under way (the wake-up's) is taken over: one refresh.
void ReturnRefresh::came_back() { network_wait_.run_when_connected(refresh_); }

}  // namespace velaro
