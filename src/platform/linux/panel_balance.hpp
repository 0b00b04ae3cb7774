#pragma once
// The balance in the panel: each reading of the active key, and each switch
// of the language, redraws the tray item's label and tooltip. It only
// listens; nothing extra is asked of the service.

#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "platform/linux/gtk_tray.hpp"
#include "support/event_loop.hpp"

namespace velaro {

class PanelBalance {
 public:
  // Listens to the state's readings and preference changes from now on
  // (after any listener already there). Destroy it before the tray; readings
  // that arrive later are dropped.
  PanelBalance(AppState& state, EventLoop& loop, GtkTray& tray);
  PanelBalance(const PanelBalance&) = delete;
  PanelBalance& operator=(const PanelBalance&) = delete;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace velaro
