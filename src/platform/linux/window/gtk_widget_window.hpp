#pragma once
// The widget window on GTK 3 / X11: borderless, transparent, fixed-size,
// sized and placed in physical pixels. GTK places windows in logical units,
// so moves go to the X window directly; sizes are logical × the monitor's
// integer scale.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/glib/glib_timer.hpp"
#include "platform/linux/window/move_drag_watch.hpp"
#include "shell/shell_window.hpp"
#include "widget/widget_window.hpp"

namespace velaro {

// A copy of an input event (gdk_event_copy).
struct EventFree {
  void operator()(GdkEvent* event) const noexcept { gdk_event_free(event); }
};

class GtkWidgetWindow final : public WidgetWindow, public ShellWindow {
 public:
  // Builds the window (not yet shown) with the settings of the widget window.
  explicit GtkWidgetWindow(GtkApplication* application);
  ~GtkWidgetWindow() override;

  GtkWidgetWindow(const GtkWidgetWindow&) = delete;
  GtkWidgetWindow& operator=(const GtkWidgetWindow&) = delete;

  GtkWindow* gtk_window() const { return window_.get(); }
  GtkWidget* gtk_widget() const { return GTK_WIDGET(window_.get()); }
  void set_content(GtkWidget* child);

  // The first showing: mapped but cut to nothing until `reveal`, so that the
  // page can paint before anyone sees it (without a compositor an unpainted
  // transparent window is a black square).
  void map_unrevealed();
  void reveal();
  bool revealed() const { return revealed_; }

  // Remembers a button press on the page, for a native move-drag.
  void remember_press(const GdkEventButton* event);
  // Hands the window to the window manager for a move; `ended` runs once the
  // button is released and the window has come to rest.
  Status begin_move_drag(std::function<void()> ended);
  // Forgets a move-drag in progress: its end is no longer waited for.
  void forget_move_drag();

  // Called whenever the window manager reports a new place or size.
  void on_moved(std::function<void()> listener) { moved_ = std::move(listener); }
  // Called when the pointer has left the window. Checked a moment after the
  // crossing, so that a leave that the window's own move or resize caused
  // while the pointer stayed over it is no leave.
  void on_pointer_left(std::function<void()> listener) { pointer_left_ = std::move(listener); }

  // WidgetWindow
  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalSize> outer_size() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Status set_outer_position(PhysicalPosition position) override;
  Status set_outer_size(PhysicalSize size) override;
  Status set_ignore_pointer(bool ignore) override;
  Status set_always_on_top(bool on_top) override;

  // ShellWindow
  Result<bool> is_visible() override;
  Status show() override;
  Status hide() override;
  Status focus() override;
  Status set_skip_taskbar(bool skip) override;

  static constexpr int initial_logical_size = 88;
  static constexpr int maximum_logical_size = 328;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static void on_map(GtkWidget*, gpointer self);
  static gboolean on_map_event(GtkWidget* widget, GdkEvent*, gpointer self);
  static void on_composited_changed(GdkScreen*, gpointer self);
  static gboolean on_leave(GtkWidget*, GdkEventCrossing* event, gpointer self);
  void confirm_pointer_left();
  // Without a compositor the window is cut to the face (orb or card), so its
  // transparent corners do not show black; with one it is left whole.
  void update_face_shape();

  // Gives the page the release of the remembered press, which a window
  // manager's move swallows.
  void release_press_on_page(GdkDevice* pointer);
  int scale() const;
  void apply_fixed_size(int logical_width, int logical_height);
  Result<PhysicalPosition> x_position();

  glib::Object<GtkWindow> window_;
  int logical_width_ = initial_logical_size;
  int logical_height_ = initial_logical_size;
  bool revealed_ = false;
  bool ignoring_pointer_ = false;
  // A move asked of the window manager that has not been confirmed yet; the
  // page reads the position right after asking for it.
  std::optional<PhysicalPosition> pending_position_;
  // A window manager may push a window that grows past the screen's edge
  // back onto the screen, but the card may hang out by the margin: the place
  // asked for with a new size is asked for again once that size has arrived.
  std::optional<PhysicalPosition> place_after_resize_;
  // Where the window was when it was hidden; it comes back there.
  std::optional<PhysicalPosition> hidden_at_;
  std::unique_ptr<GdkEvent, EventFree> last_press_;
  MoveDragWatch drag_watch_;
  std::function<void()> moved_;
  glib::Timer leave_check_;
  std::function<void()> pointer_left_;
};

// A monitor's rectangles in physical pixels (GDK gives them in logical units).
Monitor physical_monitor(GdkMonitor* monitor);
// Every connected monitor, in physical pixels.
std::vector<Monitor> connected_monitors();

class GtkWindowHost final : public WindowHost, public ShellWindowHost {
 public:
  void set_widget(GtkWidgetWindow* window) { widget_ = window; }
  WidgetWindow* find_window(std::string_view label) override;
  ShellWindow* find_shell_window(std::string_view label) override;

 private:
  GtkWidgetWindow* widget_ = nullptr;
};

}  // namespace velaro
