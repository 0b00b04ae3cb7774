#include "platform/linux/window/window_place_keeper.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "support/failure_log.hpp"
#include "widget/monitor_fit.hpp"

namespace velaro {
namespace {

// A move is saved once the window has stood still this long.
constexpr std::chrono::milliseconds place_settle_time{500};

// The orb's side at the first monitor's scale: the remembered place is the orb's.
PhysicalSize orb_window_size() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
  const auto scale = static_cast<std::uint32_t>(monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1);
  const auto side = static_cast<std::uint32_t>(GtkWidgetWindow::initial_logical_size) * scale;
  return {side, side};
}

}  // namespace

WindowPlaceKeeper::WindowPlaceKeeper(GtkWidgetWindow& window, const std::filesystem::path& place_file,
                                     const asio::any_io_executor& blocking)
    : window_(window), writer_(place_file, blocking), saved_(load_window_place(place_file)) {
  g_signal_connect(gdk_screen_get_default(), "monitors-changed", G_CALLBACK(on_monitors_changed), this);
  window_.on_moved([this] { remember_later(); });
  following_ = true;
}

WindowPlaceKeeper::~WindowPlaceKeeper() { stop_watching(); }

void WindowPlaceKeeper::stop_following() {
  // A quit right after a drag: the window has not stood still long enough.
  if (following_ && settle_timer_.running()) remember();
  stop_watching();
}

void WindowPlaceKeeper::stop_watching() {
  if (!following_) return;
  following_ = false;
  g_signal_handlers_disconnect_by_data(gdk_screen_get_default(), this);
  window_.on_moved(nullptr);
  settle_timer_.cancel();
}

void WindowPlaceKeeper::restore() {
  if (!saved_) return;
  // A place on a monitor that is not there (or on no monitor at all) is
  // stood in for on the nearest one; the saved place stays.
  stand_in_ = place_back_on_a_monitor(*saved_, orb_window_size(), connected_monitors());
  log_if_failed("widget not placed at its saved place", window_.set_outer_position(*orb_place()));
}

void WindowPlaceKeeper::place_again() {
  // The key manager of a first start may be open by now, placed to fit the
  // screen from the orb's place; the orb's place would push it past the edge.
  if (saved_ && shows_the_orb()) {
    log_if_failed("widget not placed at its saved place", window_.set_outer_position(*orb_place()));
  }
}

bool WindowPlaceKeeper::shows_the_orb() {
  const auto size = window_.outer_size();
  const auto scale = static_cast<std::uint32_t>(std::max(1, gtk_widget_get_scale_factor(window_.gtk_widget())));
  return size && size->width == GtkWidgetWindow::initial_logical_size * scale;
}

void WindowPlaceKeeper::adopt_shown_place() {
  if (saved_) return;
  if (auto place = window_.outer_position()) saved_ = *place;
}

void WindowPlaceKeeper::on_monitors_changed(GdkScreen*, gpointer self) {
  static_cast<WindowPlaceKeeper*>(self)->keep_on_a_monitor();
}

// A monitor came, went or changed: the orb returns to its saved place once
// that lies on a monitor again, and a widget left on none comes back.
void WindowPlaceKeeper::keep_on_a_monitor() {
  const auto monitors = connected_monitors();
  if (stand_in_ && shows_the_orb() && !place_back_on_a_monitor(*saved_, orb_window_size(), monitors)) {
    stand_in_.reset();
    log_if_failed("widget not returned to its saved place", window_.set_outer_position(*saved_));
    return;
  }
  const auto place = window_.outer_position();
  const auto size = window_.outer_size();
  if (!place || !size) return;
  if (auto back = place_back_on_a_monitor(*place, *size, monitors)) {
    log_if_failed("widget not placed back on a monitor", window_.set_outer_position(*back));
    // The orb stands in for the place the user chose, which is kept.
    if (saved_ && shows_the_orb()) {
      stand_in_ = *back;
    } else {
      remember_later();
    }
  }
}

void WindowPlaceKeeper::remember_later() {
  settle_timer_.start(place_settle_time, [this] { remember(); });
}

void WindowPlaceKeeper::remember() {
  if (!window_.revealed()) return;
  const auto visible = window_.is_visible();
  if (!visible.ok() || !*visible) return;
  // Only the orb's place: the card opens from it and closes back into it.
  if (!shows_the_orb()) return;
  const auto place = window_.outer_position();
  if (!place || (saved_ && *saved_ == *place)) return;
  // Our own stand-in is no choice of the user's; any other place is.
  if (stand_in_ && *stand_in_ == *place) return;
  stand_in_.reset();
  saved_ = *place;
  writer_.save(*place);
}

}  // namespace velaro
