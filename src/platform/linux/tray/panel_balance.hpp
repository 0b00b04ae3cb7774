#pragma once
// The balance in the panel: each reading of the active key, each switch of
// the language, and the active profile going away redraw the tray item's
// label and tooltip. A passing failure keeps the key's last figures, marked
// stale, as the orb does. It only listens; nothing extra is asked of the
// service. The same figures go to the bars that ask for them (--status).

#include <functional>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "platform/linux/tray/gtk_tray.hpp"
#include "support/event_loop.hpp"
#include "support/time.hpp"

namespace velaro {

// The panel's time: the wall clock its texts are written against, and one
// wake-up at a moment of that clock (stale figures expire at a set time).
class PanelClock {
 public:
  virtual ~PanelClock() = default;
  virtual WallTime now() const = 0;
  // Runs `due` once, on the event loop, once now() has passed `at`; a later
  // call takes the place of a wake-up still waiting.
  virtual void wake_after(WallTime at, std::function<void()> due) = 0;
  virtual void cancel_wake() = 0;
};

// The system's clock, woken together with the system's whole-second timers.
std::unique_ptr<PanelClock> system_panel_clock();

class PanelBalance {
 public:
  // Listens to the state's readings (until it is destroyed) and its changes
  // of preferences and of the active profile from now on (after any listener
  // already there); with no active profile, says so at once. Destroy it
  // before the tray; readings that arrive later are dropped.
  PanelBalance(AppState& state, EventLoop& loop, GtkTray& tray,
               std::unique_ptr<PanelClock> clock = system_panel_clock());
  ~PanelBalance() = default;
  PanelBalance(const PanelBalance&) = delete;
  PanelBalance& operator=(const PanelBalance&) = delete;

  // What a bar shows of the panel's figures now: one JSON object on one line
  // (app/bar_status.hpp). On the event loop.
  std::string status_line() const;
  // Told each change of that line (a reading, stale figures expiring, another
  // key, another language), on the event loop.
  void on_status_change(std::function<void(const std::string& line)> changed);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  ListenerHandle reading_listener_;
};

}  // namespace velaro
