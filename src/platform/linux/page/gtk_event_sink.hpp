#pragma once
// Events to the page: evaluated in the widget's web view as a call of the
// page's own receiver. From another thread the call is posted to the event
// loop first. Undelivered events are dropped.

#include <webkit2/webkit2.h>

#include <string>

#include "app/event_sink.hpp"
#include "support/event_loop.hpp"

namespace velaro {

// The script that hands one event to the page.
std::string event_script(std::string_view event, const OrderedJson& payload);

class GtkEventSink final : public EventSink {
 public:
  GtkEventSink(WebKitWebView* view, EventLoop& loop) : view_(view), loop_(loop) {}

  Status emit(std::string_view event, const OrderedJson& payload) override;

 private:
  WebKitWebView* view_;
  EventLoop& loop_;
};

}  // namespace velaro
