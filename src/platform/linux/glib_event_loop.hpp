#pragma once
// The event loop on GLib's default main context: work posted from any thread
// runs later on the thread that runs the GTK main loop.

#include "support/event_loop.hpp"

namespace velaro {

class GlibEventLoop final : public EventLoop {
 public:
  // Always queued, even from the loop's own thread, so that a reply never
  // runs inside the call that asked for it.
  void post(std::function<void()> work) override;

  // True on the thread that runs the default main context.
  static bool on_loop_thread();
};

}  // namespace velaro
