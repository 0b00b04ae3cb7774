#include "platform/linux/glib/glib_timer.hpp"

#include <algorithm>
#include <utility>

namespace velaro::glib {

namespace {
guint milliseconds(std::chrono::milliseconds delay) {
  return static_cast<guint>(std::max<long long>(0, delay.count()));
}
}  // namespace

void Timer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
  cancel();
  fire_ = std::move(fire);
  source_ = g_timeout_add(milliseconds(delay), &Timer::on_once, this);
}

void Timer::start_coarse(std::chrono::seconds delay, std::function<void()> fire) {
  cancel();
  fire_ = std::move(fire);
  source_ = g_timeout_add_seconds(static_cast<guint>(std::max<long long>(0, delay.count())), &Timer::on_once, this);
}

void Timer::start_repeating(std::chrono::milliseconds period, std::function<bool()> tick) {
  cancel();
  tick_ = std::move(tick);
  source_ = g_timeout_add(milliseconds(period), &Timer::on_tick, this);
}

void Timer::cancel() {
  if (source_) g_source_remove(source_);
  source_ = 0;
  fire_ = nullptr;
  tick_ = nullptr;
}

gboolean Timer::on_once(gpointer self) {
  auto* timer = static_cast<Timer*>(self);
  // The callback may end the timer's owner: nothing of the timer is touched
  // after it runs.
  timer->source_ = 0;
  auto fire = std::move(timer->fire_);
  timer->fire_ = nullptr;
  if (fire) fire();
  return G_SOURCE_REMOVE;
}

gboolean Timer::on_tick(gpointer self) {
  auto* timer = static_cast<Timer*>(self);
  const guint source = timer->source_;
  // Held here while it runs: a tick that cancels the timer must not destroy
  // the function it is running in.
  auto tick = std::move(timer->tick_);
  timer->tick_ = nullptr;
  const bool again = tick && tick();
  // Cancelled, or started anew with a source of its own: this source ends.
  if (timer->source_ != source) return G_SOURCE_REMOVE;
  if (!again) {
    timer->source_ = 0;
    return G_SOURCE_REMOVE;
  }
  timer->tick_ = std::move(tick);
  return G_SOURCE_CONTINUE;
}

}  // namespace velaro::glib
