#pragma once
// Remembers where the orb stands and keeps the widget on a monitor: the place
// saved at the last run is put back at the start, a move is saved once the
// window has settled, and a widget left on no monitor by one that was
// unplugged comes back. A saved place whose monitor is not there (a laptop
// started undocked, a monitor that wakes after the login) is kept: the orb
// stands in on the nearest monitor and returns when that monitor comes, until
// the user moves it somewhere else.

#include <filesystem>
#include <optional>

#include <asio/any_io_executor.hpp>

#include "app/window_place_file.hpp"
#include "platform/linux/glib/glib_timer.hpp"
#include "platform/linux/window/gtk_widget_window.hpp"

namespace velaro {

class WindowPlaceKeeper {
 public:
  // Reads the saved place and follows the window's moves and the monitors
  // from now on.
  WindowPlaceKeeper(GtkWidgetWindow& window, const std::filesystem::path& place_file,
                    const asio::any_io_executor& blocking);
  ~WindowPlaceKeeper();
  WindowPlaceKeeper(const WindowPlaceKeeper&) = delete;
  WindowPlaceKeeper& operator=(const WindowPlaceKeeper&) = delete;

  // Puts the window at its saved place, before it is first shown.
  void restore();
  // Once the page has drawn, before the window shows: a window manager keeps
  // a new window's corner on the screen, and a snapped orb's corner lies
  // beyond it by the margin, so the place is asked for again. Only for the
  // orb: a panel the page opened before its first frame was placed from it.
  void place_again();
  // Once shown: a first run takes the place the window was given.
  void adopt_shown_place();
  // Follows nothing more (the program is quitting); a move that had not
  // settled yet is saved now, and the writes asked for so far still run.
  void stop_following();

 private:
  static void on_monitors_changed(GdkScreen*, gpointer self);
  void stop_watching();
  void keep_on_a_monitor();
  // The place the orb is to stand at now: the saved one, or its stand-in.
  std::optional<PhysicalPosition> orb_place() const { return stand_in_ ? stand_in_ : saved_; }
  void remember_later();
  void remember();
  // The saved place is the orb's; a larger window is a panel opened from it.
  bool shows_the_orb();

  GtkWidgetWindow& window_;
  WindowPlaceWriter writer_;
  std::optional<PhysicalPosition> saved_;
  // Where the orb stands while its saved place lies on no monitor: a place
  // of ours, not the user's, so it is never saved.
  std::optional<PhysicalPosition> stand_in_;
  glib::Timer settle_timer_;
  bool following_ = false;
};

}  // namespace velaro
