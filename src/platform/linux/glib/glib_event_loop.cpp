#include "platform/linux/glib/glib_event_loop.hpp"

#include <thread>
#include <utility>

namespace velaro {

GlibEventLoop::~GlibEventLoop() {
  std::lock_guard lock(mutex_);
  if (source_) g_source_remove(source_);
}

void GlibEventLoop::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back({std::move(work), hold_ ? hold_() : nullptr});
  if (!source_) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GlibEventLoop::run_posted, this, nullptr);
  posted_.notify_all();
}

gboolean GlibEventLoop::run_posted(gpointer self) {
  auto* loop = static_cast<GlibEventLoop*>(self);
  std::unique_lock lock(loop->mutex_);
  loop->source_ = 0;
  loop->run_queued(lock);
  return G_SOURCE_REMOVE;
}

void GlibEventLoop::run_queued(std::unique_lock<std::mutex>& lock) {
  // Work posted while this batch runs waits for the next turn, as it would
  // have as a source of its own.
  auto batch = std::exchange(queue_, {});
  lock.unlock();
  for (auto& posted : batch) {
    posted.work();
    posted = {};  // what the work held goes on this thread, before the lock
  }
  lock.lock();
}

void GlibEventLoop::serve_while(const std::function<void()>& wait, Hold hold) {
  bool waited = false;
  {
    std::lock_guard lock(mutex_);
    hold_ = std::move(hold);
    if (hold_) {
      for (auto& posted : queue_) posted.held = hold_();
    }
  }
  std::thread waiter([&] {
    wait();
    std::lock_guard lock(mutex_);
    waited = true;
    posted_.notify_all();
  });
  std::unique_lock lock(mutex_);
  for (;;) {
    posted_.wait(lock, [&] { return waited || !queue_.empty(); });
    if (queue_.empty()) break;
    run_queued(lock);
  }
  hold_ = nullptr;
  lock.unlock();
  waiter.join();
}

bool GlibEventLoop::on_loop_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace velaro
