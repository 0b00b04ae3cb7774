/*
 * Simulates a widget window on a list of monitors and records the events a program sends out.
 * Window calls pass through one gate, refuses(), which runs the test's hook and then decides
 * between failure and the normal answer; the setters also log themselves before reaching it. The
 * event sink is the part shared between threads: a mutex covers its list and a condition variable
 * wakes a waiting test.
 */
#include "testing/fake_window.hpp"

#include <algorithm>
#include <thread>

namespace velaro::testing {
namespace {

// Length shared by two spans, worked out in 64 bits. Spans 0 to 88 and 50 to 1970 give min(88,
// 1970) - max(0, 50) = 38. Spans that lie apart give a negative difference, which must become 0:
// two negative sides would otherwise multiply into a positive area.
std::int64_t overlap(std::int64_t a_start, std::int64_t a_length, std::int64_t b_start, std::int64_t b_length) {
  return std::max<std::int64_t>(0, std::min(a_start + a_length, b_start + b_length) - std::max(a_start, b_start));
}

std::int64_t shared_area(const WidgetRect& rect, const ScreenArea& area) {
  return overlap(rect.x, rect.width, area.position.x, area.size.width) *
         overlap(rect.y, rect.height, area.position.y, area.size.height);
}

}  // namespace

// Bounds and work area are the same rectangle, so no panel or dock takes up space on these
// monitors.
Monitor monitor_at(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, double scale) {
  const ScreenArea bounds{{x, y}, {width, height}};
  return Monitor{bounds, bounds, scale};
}

bool FakeWindow::refuses(WindowCall call) {
  // The hook goes first, so what it changes in `refused` or `rect` already counts for the call in
  // progress.
  if (during_call) during_call(call);
  return refused.contains(call);
}

Result<PhysicalPosition> FakeWindow::outer_position() {
  if (refuses(WindowCall::OuterPosition)) return fail("position unknown");
  return rect.position();
}

Result<PhysicalSize> FakeWindow::outer_size() {
  if (refuses(WindowCall::OuterSize)) return fail("size unknown");
  return rect.size();
}

Result<std::optional<Monitor>> FakeWindow::current_monitor() {
  if (refuses(WindowCall::CurrentMonitor)) return fail("no display");
  std::optional<Monitor> best;
  std::int64_t best_area = 0;
  for (const Monitor& monitor : monitors) {
    const std::int64_t area = shared_area(rect, monitor.bounds);
    // Strictly greater: a monitor that only touches the window has area 0 and is not picked, and
    // on a tie the earlier one in the list stays. With no overlap the call succeeds with an empty
    // optional, unlike a refusal, which is an error.
    if (area > best_area) {
      best = monitor;
      best_area = area;
    }
  }
  return best;
}

Status FakeWindow::set_outer_position(PhysicalPosition position) {
  // Logged before the gate, so refused requests are listed too and the hook already sees this one.
  requests.push_back(WindowCall::SetPosition);
  if (refuses(WindowCall::SetPosition)) return fail("move refused");
  rect.x = position.x;
  rect.y = position.y;
  return done();
}

Status FakeWindow::set_outer_size(PhysicalSize size) {
  requests.push_back(WindowCall::SetSize);
  if (refuses(WindowCall::SetSize)) return fail("resize refused");
  rect.width = size.width;
  rect.height = size.height;
  return done();
}

Status FakeWindow::set_ignore_pointer(bool ignore) {
  requests.push_back(WindowCall::IgnorePointer);
  if (refuses(WindowCall::IgnorePointer)) return fail("input shape refused");
  ignoring_pointer = ignore;
  return done();
}

Status FakeWindow::set_always_on_top(bool on_top) {
  requests.push_back(WindowCall::AlwaysOnTop);
  if (refuses(WindowCall::AlwaysOnTop)) return fail("window manager said no");
  always_on_top = on_top;
  return done();
}

WidgetWindow* FakeWindowHost::find_window(std::string_view label) {
  // The pointer refers to the host's own member and is valid only while the host lives.
  return has_window && label == "widget" ? &window : nullptr;
}

Status RecordingEventSink::emit(std::string_view event, const OrderedJson& payload) {
  // Sleeps before taking the lock, so a slow page holds up its sender but not wait_for() or other
  // senders.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  std::lock_guard lock(mutex_);
  // A refused event is not recorded and does not wake the waiter.
  if (refuse) return fail("page gone");
  sent.push_back({std::string(event), payload.dump()});
  arrived_.notify_all();
  return done();
}

bool RecordingEventSink::wait_for(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The condition is checked before the first wait, so events that came earlier count as well; at
  // the time limit the result is whatever the condition says then.
  return arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return sent.size() >= count; });
}

}  // namespace velaro::testing
