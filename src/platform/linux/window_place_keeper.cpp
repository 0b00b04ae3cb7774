#include "platform/linux/window_place_keeper.hpp"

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

WindowPlaceKeeper::~WindowPlaceKeeper() { stop_following(); }

void WindowPlaceKeeper::stop_following() {
  if (!following_) return;
  following_ = false;
  g_signal_handlers_disconnect_by_data(gdk_screen_get_default(), this);
  window_.on_moved(nullptr);
  settle_timer_.cancel();
}

void WindowPlaceKeeper::restore() {
  if (!saved_) return;
  // A place on a monitor that is gone (or on no monitor at all) comes back
  // onto the nearest one, and is remembered so.
  if (auto back = place_back_on_a_monitor(*saved_, orb_window_size(), connected_monitors())) {
    saved_ = *back;
    writer_.save(*back);
  }
  log_if_failed("widget not placed at its saved place", window_.set_outer_position(*saved_));
}

void WindowPlaceKeeper::place_again() {
  // The key manager of a first start may be open by now, placed to fit the
  // screen from the orb's place; the orb's place would push it past the edge.
  if (saved_ && shows_the_orb()) {
    log_if_failed("widget not placed at its saved place", window_.set_outer_position(*saved_));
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

// A monitor was unplugged or changed: a widget left on none comes back.
void WindowPlaceKeeper::keep_on_a_monitor() {
  const auto place = window_.outer_position();
  const auto size = window_.outer_size();
  if (!place || !size) return;
  if (auto back = place_back_on_a_monitor(*place, *size, connected_monitors())) {
    log_if_failed("widget not placed back on a monitor", window_.set_outer_position(*back));
    remember_later();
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
  saved_ = *place;
  writer_.save(*place);
}

}  // namespace velaro
