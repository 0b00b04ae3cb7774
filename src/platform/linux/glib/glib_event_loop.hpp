#pragma once
// The event loop on GLib's default main context: work posted from any thread
// runs later on the thread that runs the GTK main loop.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <glib.h>

#include "support/event_loop.hpp"

namespace velaro {

class GlibEventLoop final : public EventLoop {
 public:
  GlibEventLoop() = default;
  ~GlibEventLoop() override;
  GlibEventLoop(const GlibEventLoop&) = delete;
  GlibEventLoop& operator=(const GlibEventLoop&) = delete;

  // Always queued, even from the loop's own thread, so that a reply never
  // runs inside the call that asked for it.
  void post(std::function<void()> work) override;

  // For the end, once the main loop has stopped: runs `wait` (joining the
  // pools, say) on a thread of its own while this thread keeps running posted
  // work, then runs what is left. Work posted before the loop stopped may hold
  // what the waited-for tasks need (a writer lock); left unrun, it would hold
  // it for ever. Each piece of work queued meanwhile keeps a `hold` until it
  // has run, so that the wait cannot end before work that may still start
  // tasks (a refused window step that puts a file back).
  using Hold = std::function<std::shared_ptr<void>()>;
  void serve_while(const std::function<void()>& wait, Hold hold);

  // True on the thread that runs the default main context.
  static bool on_loop_thread();

 private:
  static gboolean run_posted(gpointer self);
  // Runs the work queued so far; the lock is held on entry and on return.
  void run_queued(std::unique_lock<std::mutex>& lock);

  struct Posted {
    std::function<void()> work;
    std::shared_ptr<void> held;  // see serve_while
  };

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Posted> queue_;
  Hold hold_;         // while serving at the end
  guint source_ = 0;  // the idle source that runs the queue, while one is due
};

}  // namespace velaro
