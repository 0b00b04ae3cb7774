#include "platform/linux/window/gtk_widget_window.hpp"

#include <cmath>
#include <utility>

#include "build_settings.hpp"
#include "support/failure_log.hpp"
#include "widget/face_shape.hpp"
#include "widget/monitor_fit.hpp"
#include "widget/widget_metrics.hpp"

// Xlib names its status type with a macro that would hide ours.
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#undef Status

namespace velaro {
namespace {

// Long enough for a window manager to finish the move and resize of a card
// opening under the pointer.
constexpr std::chrono::milliseconds pointer_leave_check{120};

GdkDevice* pointer_of(GdkWindow* window) {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
}

Display* x_display(GdkWindow* window) { return gdk_x11_display_get_xdisplay(gdk_window_get_display(window)); }

ScreenArea physical_area(const GdkRectangle& logical, int scale) {
  return ScreenArea{
      {logical.x * scale, logical.y * scale},
      {static_cast<std::uint32_t>(logical.width * scale), static_cast<std::uint32_t>(logical.height * scale)}};
}

// Not every window manager carries a window's input shape over to the frame
// it puts round the window (openbox does not), and a frame that takes the
// pointer defeats click-through: the frame gets the same input shape. A
// frame made later (after a hide) is shaped when the window is mapped again.
void shape_frame_input(GdkWindow* window, bool ignore) {
  Display* display = x_display(window);
  GdkDisplay* gdk_display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(gdk_display);
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, gdk_x11_window_get_xid(window), &root, &parent, &children, &count)) {
    if (children) XFree(children);
    if (parent != None && parent != root) {
      if (ignore) {
        XShapeCombineRectangles(display, parent, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
      } else {
        XShapeCombineMask(display, parent, ShapeInput, 0, 0, None, ShapeSet);
      }
    }
  }
  // The frame may be gone by now: its window manager owns it.
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

// The widget lives on one desktop, not on all of them: a window the window
// manager keeps on a desktop other than the one in view is not on screen.
bool on_another_desktop(GdkWindow* window) {
  GdkScreen* screen = gdk_window_get_screen(window);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_DESKTOP"))) return false;
  constexpr guint32 all_desktops = 0xFFFFFFFF;
  const guint32 desktop = gdk_x11_window_get_desktop(window);
  return desktop != all_desktops && desktop != gdk_x11_screen_get_current_desktop(screen);
}

// GDK learns of a minimize from the window manager's _NET_WM_STATE, and of
// the end of one when the window is mapped again.
bool minimized(GdkWindow* window) { return (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0; }

}  // namespace

GtkWidgetWindow::GtkWidgetWindow(GtkApplication* application) {
  // GTK keeps a toplevel until it is destroyed; the window holds one more
  // reference, so that it outlives the destruction.
  window_ = glib::ref(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWidget* widget = gtk_widget();
  gtk_widget_set_name(widget, "widget");
  gtk_window_set_role(gtk_window(), "widget");
  gtk_window_set_title(gtk_window(), build::product_name);
  gtk_window_set_decorated(gtk_window(), FALSE);
  gtk_widget_set_app_paintable(widget, TRUE);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
    gtk_widget_set_visual(widget, visual);
  }
  gtk_window_set_keep_above(gtk_window(), TRUE);
  gtk_window_set_skip_taskbar_hint(gtk_window(), TRUE);
  gtk_window_set_skip_pager_hint(gtk_window(), TRUE);
  gtk_window_set_default_size(gtk_window(), initial_logical_size, initial_logical_size);
  apply_fixed_size(initial_logical_size, initial_logical_size);
  if (application) gtk_application_add_window(application, gtk_window());
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(widget, "map", G_CALLBACK(on_map), this);
  g_signal_connect(widget, "map-event", G_CALLBACK(on_map_event), this);
  g_signal_connect(widget, "leave-notify-event", G_CALLBACK(on_leave), this);
  g_signal_connect(gtk_widget_get_screen(widget), "composited-changed", G_CALLBACK(on_composited_changed), this);
  gtk_widget_realize(widget);
}

GtkWidgetWindow::~GtkWidgetWindow() {
  drag_watch_.stop();
  leave_check_.cancel();
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(gtk_widget()), this);
  gtk_widget_destroy(gtk_widget());
}

void GtkWidgetWindow::set_content(GtkWidget* child) { gtk_container_add(GTK_CONTAINER(gtk_window()), child); }

void GtkWidgetWindow::map_unrevealed() {
  cairo_region_t* nothing = cairo_region_create();
  gtk_widget_shape_combine_region(gtk_widget(), nothing);
  cairo_region_destroy(nothing);
  gtk_widget_show_all(gtk_widget());
}

void GtkWidgetWindow::reveal() {
  if (revealed_) return;
  revealed_ = true;
  update_face_shape();
}

void GtkWidgetWindow::update_face_shape() {
  // Before the first paint the window stays cut to nothing.
  if (!revealed_) return;
  GtkWidget* widget = gtk_widget();
  if (gdk_screen_is_composited(gtk_widget_get_screen(widget))) {
    gtk_widget_shape_combine_region(widget, nullptr);
    return;
  }
  // Shapes are given in the window's logical units.
  const PhysicalSize logical{static_cast<std::uint32_t>(logical_width_), static_cast<std::uint32_t>(logical_height_)};
  cairo_region_t* face = cairo_region_create();
  for (const WidgetRect& band : face_shape(logical, widget_metrics(1.0), 1.0)) {
    const cairo_rectangle_int_t rectangle{band.x, band.y, static_cast<int>(band.width), static_cast<int>(band.height)};
    cairo_region_union_rectangle(face, &rectangle);
  }
  gtk_widget_shape_combine_region(widget, face);
  cairo_region_destroy(face);
}

void GtkWidgetWindow::on_composited_changed(GdkScreen*, gpointer self) {
  static_cast<GtkWidgetWindow*>(self)->update_face_shape();
}

void GtkWidgetWindow::remember_press(const GdkEventButton* event) {
  last_press_.reset(gdk_event_copy(reinterpret_cast<const GdkEvent*>(event)));
}

Status GtkWidgetWindow::begin_move_drag(std::function<void()> ended) {
  GdkWindow* gdk_window = gtk_widget_get_window(gtk_widget());
  if (!gdk_window || !gtk_widget_get_mapped(gtk_widget())) return fail("widget window missing");
  if (!last_press_) return fail("no button press known");
  GdkDevice* pointer = pointer_of(gdk_window);
  GdkModifierType state{};
  gdk_device_get_state(pointer, gdk_window, nullptr, &state);
  // A click that is already over would leave the window stuck to the pointer.
  if (!(state & GDK_BUTTON1_MASK)) return fail("no button held");
  const GdkEventButton& press = last_press_->button;
  pending_position_.reset();
  gtk_window_begin_move_drag(gtk_window(), static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
  release_press_on_page(pointer);
  drag_watch_.start(
      gdk_window,
      [this]() -> std::optional<PhysicalPosition> {
        auto place = x_position();
        return place ? std::optional<PhysicalPosition>(*place) : std::nullopt;
      },
      std::move(ended));
  return done();
}

void GtkWidgetWindow::forget_move_drag() { drag_watch_.stop(); }

void GtkWidgetWindow::release_press_on_page(GdkDevice* pointer) {
  // The window manager has the pointer now: the page would never get this
  // button's release, and the web engine, still taking the button for held,
  // would read the next press as a second button of the same press and give
  // the page no pointerdown (every other drag would be dead). The page gets
  // the release now, where the pointer is.
  const std::unique_ptr<GdkEvent, EventFree> release(gdk_event_copy(last_press_.get()));
  GdkEventButton& button = release->button;
  // Dated like the press: the engine needs only the order.
  button.type = GDK_BUTTON_RELEASE;
  // A release names its own button among those held before it.
  if (button.button >= 1 && button.button <= 5) {
    button.state = static_cast<GdkModifierType>(button.state | (GDK_BUTTON1_MASK << (button.button - 1)));
  }
  gdk_window_get_device_position_double(button.window, pointer, &button.x, &button.y, nullptr);
  gdk_device_get_position_double(pointer, nullptr, &button.x_root, &button.y_root);
  gtk_main_do_event(release.get());
}

int GtkWidgetWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(gtk_widget())); }

void GtkWidgetWindow::apply_fixed_size(int logical_width, int logical_height) {
  // Equal minimum and maximum: the user cannot resize, and unlike a
  // non-resizable window the size also shrinks when asked.
  GdkGeometry hints{};
  hints.min_width = hints.max_width = logical_width;
  hints.min_height = hints.max_height = logical_height;
  gtk_window_set_geometry_hints(gtk_window(), nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_resize(gtk_window(), logical_width, logical_height);
  logical_width_ = logical_width;
  logical_height_ = logical_height;
  update_face_shape();
}

Result<PhysicalPosition> GtkWidgetWindow::x_position() {
  GdkWindow* gdk_window = gtk_widget_get_window(gtk_widget());
  if (!gdk_window) return fail("widget window missing");
  if (!gtk_widget_get_mapped(gtk_widget())) {
    if (hidden_at_) return *hidden_at_;
    int x = 0;
    int y = 0;
    gtk_window_get_position(gtk_window(), &x, &y);
    return PhysicalPosition{x * scale(), y * scale()};
  }
  // The frame's corner: a window manager may keep a border round the window.
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  return PhysicalPosition{frame.x * scale(), frame.y * scale()};
}

Result<PhysicalPosition> GtkWidgetWindow::outer_position() {
  if (pending_position_) return *pending_position_;
  return x_position();
}

Result<PhysicalSize> GtkWidgetWindow::outer_size() {
  // The size is fixed by equal minimum and maximum hints, so the last
  // requested size is the size, also before the window manager confirmed it.
  return PhysicalSize{static_cast<std::uint32_t>(logical_width_ * scale()),
                      static_cast<std::uint32_t>(logical_height_ * scale())};
}

Result<std::optional<Monitor>> GtkWidgetWindow::current_monitor() {
  GdkWindow* gdk_window = gtk_widget_get_window(gtk_widget());
  if (!gdk_window) return fail("widget window missing");
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
  if (!monitor) return std::optional<Monitor>{};
  return std::optional<Monitor>{physical_monitor(monitor)};
}

Monitor physical_monitor(GdkMonitor* monitor) {
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry{};
  GdkRectangle work_area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  return Monitor{physical_area(geometry, scale), physical_area(work_area, scale), static_cast<double>(scale)};
}

std::vector<Monitor> connected_monitors() {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  monitors.reserve(static_cast<std::size_t>(gdk_display_get_n_monitors(display)));
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    monitors.push_back(physical_monitor(gdk_display_get_monitor(display, i)));
  }
  return monitors;
}

Status GtkWidgetWindow::set_outer_position(PhysicalPosition position) {
  GdkWindow* gdk_window = gtk_widget_get_window(gtk_widget());
  if (!gdk_window) return fail("widget window missing");
  if (!gtk_widget_get_mapped(gtk_widget())) {
    // Before mapping GTK passes the place on as the window's position hint.
    gtk_window_move(gtk_window(), position.x / scale(), position.y / scale());
    if (hidden_at_) hidden_at_ = position;
    return done();
  }
  // GTK would round to logical units; the X window moves in physical pixels.
  XMoveWindow(x_display(gdk_window), gdk_x11_window_get_xid(gdk_window), position.x, position.y);
  XFlush(x_display(gdk_window));
  pending_position_ = position;
  return done();
}

Status GtkWidgetWindow::set_outer_size(PhysicalSize size) {
  if (size.width == 0 || size.height == 0) return fail("invalid widget size");
  const int factor = scale();
  const auto logical = [factor](std::uint32_t physical) {
    return static_cast<int>((physical + static_cast<std::uint32_t>(factor) - 1) / static_cast<std::uint32_t>(factor));
  };
  const int width = logical(size.width);
  const int height = logical(size.height);
  if (pending_position_ && (width != logical_width_ || height != logical_height_)) {
    place_after_resize_ = pending_position_;
  }
  apply_fixed_size(width, height);
  return done();
}

Status GtkWidgetWindow::set_ignore_pointer(bool ignore) {
  cairo_region_t* nothing = cairo_region_create();
  gtk_widget_input_shape_combine_region(gtk_widget(), ignore ? nothing : nullptr);
  cairo_region_destroy(nothing);
  ignoring_pointer_ = ignore;
  if (GdkWindow* gdk_window = gtk_widget_get_window(gtk_widget())) shape_frame_input(gdk_window, ignore);
  return done();
}

Status GtkWidgetWindow::set_always_on_top(bool on_top) {
  gtk_window_set_keep_above(gtk_window(), on_top ? TRUE : FALSE);
  return done();
}

Result<bool> GtkWidgetWindow::is_visible() {
  GtkWidget* widget = gtk_widget();
  if (!revealed_ || !gtk_widget_get_visible(widget)) return false;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  // Minimized from its taskbar button, the widget is out of sight though
  // still "shown": Show / Hide must bring it back, not hide it.
  return !gdk_window || (!minimized(gdk_window) && !on_another_desktop(gdk_window));
}

Status GtkWidgetWindow::show() {
  GtkWidget* widget = gtk_widget();
  if (gtk_widget_get_visible(widget)) {
    // Shown on a desktop the user has left: it comes to the one in view.
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (gdk_window && on_another_desktop(gdk_window)) gdk_x11_window_move_to_current_desktop(gdk_window);
    if (gdk_window && minimized(gdk_window)) gtk_window_deiconify(gtk_window());
    return done();
  }
  if (hidden_at_) {
    // A monitor may have gone while the widget was hidden: it comes back on
    // one, and the place it is remembered at follows once it is shown.
    const PhysicalSize size{static_cast<std::uint32_t>(logical_width_ * scale()),
                            static_cast<std::uint32_t>(logical_height_ * scale())};
    if (auto back = place_back_on_a_monitor(*hidden_at_, size, connected_monitors())) hidden_at_ = *back;
    gtk_window_move(gtk_window(), hidden_at_->x / scale(), hidden_at_->y / scale());
  }
  gtk_widget_show(widget);
  return done();
}

Status GtkWidgetWindow::hide() {
  GtkWidget* widget = gtk_widget();
  if (!gtk_widget_get_visible(widget)) return done();
  if (auto position = x_position()) hidden_at_ = *position;
  pending_position_.reset();
  gtk_widget_hide(widget);
  return done();
}

Status GtkWidgetWindow::focus() {
  GdkWindow* gdk_window = gtk_widget_get_window(gtk_widget());
  if (!gdk_window) return fail("widget window missing");
  // A real timestamp: window managers refuse focus requests stamped "now".
  gtk_window_present_with_time(gtk_window(), gdk_x11_get_server_time(gdk_window));
  return done();
}

Status GtkWidgetWindow::set_skip_taskbar(bool skip) {
  gtk_window_set_skip_taskbar_hint(gtk_window(), skip ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(gtk_window(), skip ? TRUE : FALSE);
  return done();
}

gboolean GtkWidgetWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // Closing only hides; the program ends through the tray.
  log_if_failed("widget not hidden", static_cast<GtkWidgetWindow*>(self)->hide());
  return TRUE;
}

gboolean GtkWidgetWindow::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkWidgetWindow*>(self);
  window->pending_position_.reset();
  // openbox reshapes its frame when the window's size changes.
  if (window->ignoring_pointer_) shape_frame_input(gtk_widget_get_window(widget), true);
  if (window->place_after_resize_ && event->width == window->logical_width_ &&
      event->height == window->logical_height_) {
    const PhysicalPosition wanted = *std::exchange(window->place_after_resize_, std::nullopt);
    const auto actual = window->x_position();
    if (actual && *actual != wanted) {
      log_if_failed("widget not placed after a resize", window->set_outer_position(wanted));
    }
  }
  if (window->moved_) window->moved_();
  return FALSE;
}

void GtkWidgetWindow::on_map(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWidgetWindow*>(self);
  if (window->hidden_at_) {
    // Brought back exactly to its place, also when the manager placed it elsewhere.
    log_if_failed("widget not placed back where it was hidden", window->set_outer_position(*window->hidden_at_));
    window->hidden_at_.reset();
  }
}

gboolean GtkWidgetWindow::on_map_event(GtkWidget* widget, GdkEvent*, gpointer self) {
  // By now the window manager has put its frame round the window.
  auto* window = static_cast<GtkWidgetWindow*>(self);
  if (window->ignoring_pointer_) shape_frame_input(gtk_widget_get_window(widget), true);
  return FALSE;
}

gboolean GtkWidgetWindow::on_leave(GtkWidget*, GdkEventCrossing* event, gpointer self) {
  auto* window = static_cast<GtkWidgetWindow*>(self);
  // Into a part of the window itself, or the start or end of a grab (a
  // window-manager move holds one): the pointer has not gone.
  if (event->detail == GDK_NOTIFY_INFERIOR || event->mode != GDK_CROSSING_NORMAL) return FALSE;
  window->leave_check_.start(pointer_leave_check, [window] { window->confirm_pointer_left(); });
  return FALSE;
}

void GtkWidgetWindow::confirm_pointer_left() {
  GdkWindow* gdk_window = gtk_widget_get_window(gtk_widget());
  if (!gdk_window || !pointer_left_) return;
  GdkDevice* pointer = pointer_of(gdk_window);
  int x = 0;
  int y = 0;
  gdk_window_get_device_position(gdk_window, pointer, &x, &y, nullptr);
  const bool inside = x >= 0 && y >= 0 && x < gdk_window_get_width(gdk_window) && y < gdk_window_get_height(gdk_window);
  if (!inside) pointer_left_();
}

WidgetWindow* GtkWindowHost::find_window(std::string_view label) {
  return label == widget_window_label ? widget_ : nullptr;
}

ShellWindow* GtkWindowHost::find_shell_window(std::string_view label) {
  return label == widget_window_label ? widget_ : nullptr;
}

}  // namespace velaro
