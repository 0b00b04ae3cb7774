#pragma once
// The low-balance warning on the desktop: GLib's notifications, sent through
// the application, so the desktop's own notification settings apply. Which
// warnings were given is kept in the notifications' own state file.

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "support/event_loop.hpp"

namespace velaro {

class BalanceNotifications {
 public:
  // Listens to the state's readings from now on; the warnings given so far
  // are read from the state file in `config_folder`. A click on a warning
  // runs the application's action "open-card", which calls `open_card`.
  // Destroy it after the tasks that fetch have finished, before the state.
  BalanceNotifications(GApplication* application, AppState& state, const std::filesystem::path& config_folder,
                       EventLoop& loop, std::function<void()> open_card);
  ~BalanceNotifications();
  BalanceNotifications(const BalanceNotifications&) = delete;
  BalanceNotifications& operator=(const BalanceNotifications&) = delete;

 private:
  // From any thread: the reading is weighed on the event loop's thread.
  void on_reading(const std::string& profile_id, const BalanceSnapshot& snapshot);

  struct Shared;
  std::shared_ptr<Shared> shared_;
  EventLoop& loop_;
  ListenerHandle reading_listener_;
};

}  // namespace velaro
