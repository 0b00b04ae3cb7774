#pragma once
// Events the native side sends to the page in the window labelled "widget".
// Senders only log a failed delivery; nothing is queued or repeated.

#include <string_view>

#include "profiles/models.hpp"
#include "support/result.hpp"

namespace velaro {

inline constexpr std::string_view preferences_changed_event = "preferences-changed";
inline constexpr std::string_view refresh_requested_event = "refresh-requested";
inline constexpr std::string_view manage_api_keys_requested_event = "manage-api-keys-requested";
// The user asked for the card from outside the widget (a low-balance warning).
inline constexpr std::string_view open_card_requested_event = "open-card-requested";
inline constexpr std::string_view api_key_disconnected_event = "api-key-disconnected";
// The credential store was unlocked, locked or started: a page that could not
// reach it may look again.
inline constexpr std::string_view credential_store_changed_event = "credential-store-changed";
// The pointer has left the widget's window (the card closes as if left).
inline constexpr std::string_view pointer_left_widget_event = "pointer-left-widget";
// A window drag the page started has ended and the window is in its place.
inline constexpr std::string_view widget_drag_finished_event = "widget-drag-finished";

// What a sender logs a failed delivery as.
inline constexpr std::string_view event_not_delivered = "event not delivered to the page";

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Delivers `event` with `payload` (null for the events that carry none).
  virtual Status emit(std::string_view event, const OrderedJson& payload) = 0;
};

}  // namespace velaro
