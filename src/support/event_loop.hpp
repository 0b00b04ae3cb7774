#pragma once

#include <functional>

namespace velaro {

// The thread that owns the window and the page. Work from other threads
// reaches it only through post().
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  virtual void post(std::function<void()> work) = 0;
};

}  // namespace velaro
