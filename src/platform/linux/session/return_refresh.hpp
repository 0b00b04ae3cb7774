#pragma once
// The one refresh the user gets on coming back: after the machine wakes up,
// and after the session is unlocked, once the network is connected (Wi-Fi
// reconnects seconds after a wake-up), or when the longest wait is over. The
// usual laptop locks on suspend: the wake-up finds the session locked and
// leaves the refresh to the unlock; an unlock and a wake-up that both wait
// for the network make one refresh, whichever came first.

#include <chrono>
#include <functional>

#include "platform/linux/session/network_wait.hpp"

namespace velaro {

class ReturnRefresh {
 public:
  // `refresh` runs on the event loop.
  explicit ReturnRefresh(std::function<void()> refresh,
                         std::chrono::milliseconds longest_network_wait = std::chrono::seconds(20));

  // The machine woke up; nobody sees the figures while the session is away.
  void resumed(bool session_away);
  // The user came back to the session (unlocked it, or the screen saver ended).
  void came_back();

 private:
  std::function<void()> refresh_;
  NetworkWait network_wait_;
};

}  // namespace velaro
