#pragma once
// An in-memory widget window on scripted monitors, with scripted refusals, and
// an event sink that records what was sent. The real desktop window cannot be
// made to refuse a move or a monitor query on demand; this one can.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/event_sink.hpp"
#include "widget/widget_window.hpp"

namespace velaro::testing {

enum class WindowCall {
  OuterPosition,
  OuterSize,
  CurrentMonitor,
  SetPosition,
  SetSize,
  IgnorePointer,
  AlwaysOnTop,
};

Monitor monitor_at(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, double scale = 1.0);

class FakeWindow : public WidgetWindow {
 public:
  WidgetRect rect{0, 0, 88, 88};
  // The window is on the monitor it shares the most area with; on none when it
  // overlaps none.
  std::vector<Monitor> monitors;
  bool ignoring_pointer = false;
  bool always_on_top = true;
  // Calls that fail; a refused request changes nothing.
  std::set<WindowCall> refused;
  // Runs at every call, before it answers: lets a test change the world
  // while the operation is waiting on the window.
  std::function<void(WindowCall)> during_call;
  // Requests that reached the window (refused ones included), in order.
  std::vector<WindowCall> requests;

  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalSize> outer_size() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Status set_outer_position(PhysicalPosition position) override;
  Status set_outer_size(PhysicalSize size) override;
  Status set_ignore_pointer(bool ignore) override;
  Status set_always_on_top(bool on_top) override;

 private:
  bool refuses(WindowCall call);
};

class FakeWindowHost : public WindowHost {
 public:
  FakeWindow window;
  bool has_window = true;

  WidgetWindow* find_window(std::string_view label) override;
};

class RecordingEventSink : public EventSink {
 public:
  struct Sent {
    std::string event;
    std::string payload;
  };
  // Read it on the test thread once wait_for() said the events are there.
  std::vector<Sent> sent;
  bool refuse = false;
  // A page slow to take events: each one waits this long on the thread that
  // sends it. Set it before any worker sends.
  std::chrono::milliseconds delay{0};

  // Events may come from a worker thread.
  Status emit(std::string_view event, const OrderedJson& payload) override;
  // True once at least `count` events were sent, false after a few seconds.
  bool wait_for(std::size_t count);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
};

}  // namespace velaro::testing
