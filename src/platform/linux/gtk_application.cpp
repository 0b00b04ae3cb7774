#include "platform/linux/gtk_application.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/post.hpp>

#include "app/expand_collapse.hpp"
#include "app/geometry_slots.hpp"
#include "app/history_commands.hpp"
#include "app/widget_drag.hpp"
#include "app/window_place_file.hpp"
#include "app/window_preferences.hpp"
#include "bridge/command_dispatcher.hpp"
#include "build_settings.hpp"
#include "history/history_export.hpp"
#include "platform/linux/balance_notifications.hpp"
#include "platform/linux/cancel_at_deadline.hpp"
#include "platform/linux/command_line.hpp"
#include "platform/linux/credential_store_watch.hpp"
#include "platform/linux/glib_event_loop.hpp"
#include "platform/linux/gtk_bridge.hpp"
#include "platform/linux/gtk_event_sink.hpp"
#include "platform/linux/gtk_page_view.hpp"
#include "platform/linux/gtk_tray.hpp"
#include "platform/linux/gtk_widget_window.hpp"
#include "platform/linux/instance_socket.hpp"
#include "platform/linux/launch_requests.hpp"
#include "platform/linux/logind_resume.hpp"
#include "platform/linux/page_files.hpp"
#include "platform/linux/panel_balance.hpp"
#include "platform/linux/running_program.hpp"
#include "platform/linux/script_dialogs.hpp"
#include "platform/linux/secret_service_backend.hpp"
#include "platform/linux/session_presence_watch.hpp"
#include "platform/linux/system_proxy.hpp"
#include "platform/linux/widget_menu.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "profiles/settings_files.hpp"
#include "service/curl_http_client.hpp"
#include "shell/setup.hpp"
#include "shell/tray_menu.hpp"
#include "support/async_runtime.hpp"
#include "support/diagnostics.hpp"
#include "support/failure_log.hpp"
#include "widget/monitor_fit.hpp"

namespace velaro {
namespace {

constexpr guint window_place_settle_ms = 500;

void fail_start(const std::string& error) {
  std::fprintf(stderr, "failed to build %s: %s\n", build::product_name, error.c_str());
}

Status open_in_browser(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    std::string message = error ? error->message : "no browser";
    if (error) g_error_free(error);
    return fail("failed to open " + std::string(uri) + ": " + message);
  }
  return done();
}

const embedded::EmbeddedFile* page_icon() {
  return embedded::find_embedded_file(embedded::face_page_files(), "icon-32.png");
}

// The icon carried inside the program becomes the default window icon.
void set_window_icon(const embedded::EmbeddedFile& icon) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, icon.data, icon.size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
  }
  g_object_unref(loader);
}

// The tray's icon file in the user's cache (StatusNotifier hosts read icon
// files). Written on the blocking pool, and only when its bytes differ from
// what the program carries: most starts find it as the last one left it, and
// a synced write before the first frame only delays it.
std::string install_icon_file(const embedded::EmbeddedFile& icon, asio::any_io_executor blocking) {
  const std::filesystem::path folder = std::filesystem::path(g_get_user_cache_dir()) / build::application_id;
  const std::filesystem::path file = folder / (std::string(build::application_id) + ".png");
  asio::post(blocking, [&icon, folder, file] {
    const std::string_view carried(reinterpret_cast<const char*>(icon.data), icon.size);
    if (read_file_text(file) == std::optional<std::string>(carried)) return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !g_file_set_contents(file.c_str(), carried.data(), static_cast<gssize>(carried.size()), nullptr)) {
      write_diagnostic("tray icon file not written: " + file.string());
    }
  });
  return file.string();
}

std::filesystem::path own_executable() {
  return running_program_path("/proc/self/exe").value_or(std::filesystem::path(build::application_id));
}

// The orb's side at the first monitor's scale: the remembered place is the orb's.
PhysicalSize orb_window_size() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
  const auto scale = static_cast<std::uint32_t>(monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1);
  const auto side = static_cast<std::uint32_t>(GtkWidgetWindow::initial_logical_size) * scale;
  return {side, side};
}

// Everything that lives from the setup step to the exit, torn down in an
// order that lets running tasks finish before the state they use goes.
struct DesktopShell {
  GtkApplication* application = nullptr;
  std::filesystem::path config_folder;
  bool set_up = false;
  bool failed = false;

  GlibEventLoop loop;
  GtkWindowHost windows;
  std::unique_ptr<GtkWidgetWindow> window;
  std::unique_ptr<GtkPageView> page;
  std::unique_ptr<GtkEventSink> events;
  std::unique_ptr<GtkBridge> bridge;
  std::unique_ptr<AsyncRuntime> runtime;
  std::shared_ptr<TransferCancellation> transfers = std::make_shared<TransferCancellation>();
  std::unique_ptr<AppState> state;
  std::unique_ptr<CommandDispatcher> dispatcher;
  std::unique_ptr<XdgAutostart> autostart;
  std::unique_ptr<TrayMenu> tray_rules;
  std::unique_ptr<GtkTray> tray;
  std::unique_ptr<WidgetMenu> widget_menu;
  std::unique_ptr<LogindResume> resume;
  std::unique_ptr<SessionPresenceWatch> presence;
  std::unique_ptr<CredentialStoreWatch> store_watch;
  std::unique_ptr<BalanceNotifications> notifications;
  std::unique_ptr<PanelBalance> panel_balance;

  std::unique_ptr<WindowPlaceWriter> place_writer;
  std::optional<PhysicalPosition> saved_place;
  guint place_timer = 0;
  bool tray_host_told = false;

  void setup();
  // A request of a later launch, carried out once the widget is set up.
  void answer_launch(LaunchRequest request);
  void follow_tray_host(bool shown);
  void remember_place_later();
  void keep_on_a_monitor();
  static void on_monitors_changed(GdkScreen*, gpointer self) { static_cast<DesktopShell*>(self)->keep_on_a_monitor(); }
  void remember_place();
  void teardown();
};

void DesktopShell::setup() {
  window = std::make_unique<GtkWidgetWindow>(application);
  windows.set_widget(window.get());
  page = std::make_unique<GtkPageView>();
  window->set_content(page->widget());
  page->on_button_press([this](const GdkEventButton* press) { window->remember_press(press); });
  events = std::make_unique<GtkEventSink>(page->view(), loop);
  handle_script_dialogs(page->view(), window->gtk_window(), [this] {
    const auto preferences = state ? state->preferences.copy() : std::nullopt;
    return preferences ? preferences->language : std::string();
  });
  bridge = std::make_unique<GtkBridge>(page->view(), page->content_manager(), windows, open_in_browser);
  // The web process starts and reads the page while the rest is set up: what
  // the page asks is answered from the event loop, which runs only once all
  // below is in place.
  page->load();
  runtime = std::make_unique<AsyncRuntime>();
  std::string icon_file;
  if (const embedded::EmbeddedFile* icon = page_icon()) {
    set_window_icon(*icon);
    icon_file = install_icon_file(*icon, runtime->blocking());
  }
  auto credentials = std::make_shared<SecretServiceBackend>();
  LoadedSettings loaded = load_settings(config_folder);
  const WidgetPreferences loaded_preferences = loaded.preferences;

  CurlClientSettings client_settings = service_client_settings(runtime->blocking());
  client_settings.proxy_for = system_proxy_for;
  client_settings.cancellation = transfers;
  auto client = make_curl_http_client(std::move(client_settings));
  if (!client) {
    std::fprintf(stderr, "static HTTP client configuration must be valid: %s\n", client.error().c_str());
    std::abort();
  }
  state = build_app_state(std::move(loaded), std::move(*client), credentials, runtime->blocking());
  // The spending history hears every reading from now on; its file is opened
  // on its own writer at the first reading, never on the event loop.
  if (const auto data_folder = resolve_data_folder()) {
    keep_history(*state, std::make_shared<HistoryStore>(*data_folder / history_file_name, runtime->blocking()));
  } else {
    log_failure("spending history not kept", data_folder.error());
  }
  dispatcher = std::make_unique<CommandDispatcher>(BridgeContext{*state, *runtime, loop, windows, *events});
  // A key left under the legacy account moves into the list off the event
  // loop, since the keyring may take seconds and the window must not wait.
  // The task holds the list's locks, so the tray's deactivation waits for it;
  // the page's commands are held until it is done, so none sees the list
  // before.
  dispatcher->hold_commands();
  runtime->spawn<Status>(migrate_legacy_key(*state), [this](std::optional<Status>) {
    loop.post([this] {
      if (dispatcher) dispatcher->release_held_commands();
    });
  });
  notifications =
      std::make_unique<BalanceNotifications>(G_APPLICATION(application), *state, config_folder, loop, [this] {
        answer_launch(LaunchRequest::show);
        log_if_failed(event_not_delivered, events->emit(open_card_requested_event, nullptr));
      });
  bridge->set_dispatcher(dispatcher.get());
  // The page never sees the release that ends a window-manager move: the
  // native side finishes the drag and tells the page.
  bridge->on_drag_ended([this] {
    log_if_failed("widget drag not finished", finish_widget_drag(windows, *state));
    log_if_failed(event_not_delivered, events->emit(widget_drag_finished_event, nullptr));
  });

  autostart = std::make_unique<XdgAutostart>(config_folder.parent_path() / "autostart", own_executable());
  // An entry left by a copy that moved or was removed would start nothing at
  // the next login: it is pointed at this copy, or the failure is told.
  if (autostart->check_at_start() == AutostartCheck::stale) write_diagnostic("autostart update failed");
  tray_rules =
      std::make_unique<TrayMenu>(TrayContext{state.get(), runtime.get(), loop, windows, windows, *events, *autostart,
                                             [this] { g_application_quit(G_APPLICATION(application)); }});
  // The panel may come after us or go away: the window sits in the taskbar
  // exactly while no panel shows the icon.
  tray = std::make_unique<GtkTray>(*tray_rules, icon_file,
                                   GtkTray::Actions{[this] { answer_launch(LaunchRequest::show); },
                                                    [this](bool shown) { follow_tray_host(shown); }});
  // The compact balance beside the icon, from the readings the page and the
  // tray ask for anyway.
  panel_balance = std::make_unique<PanelBalance>(*state, loop, *tray);
  widget_menu = std::make_unique<WidgetMenu>(*tray_rules, page->widget());
  page->on_context_menu([this](const GdkEvent* trigger) { widget_menu->popup(trigger); });
  apply_stored_window_preferences(windows, loaded_preferences);

  const std::filesystem::path window_place_file = config_folder / window_place_file_name;
  place_writer = std::make_unique<WindowPlaceWriter>(window_place_file, runtime->blocking());
  saved_place = load_window_place(window_place_file);
  if (saved_place) {
    // A place on a monitor that is gone (or on no monitor at all) comes back
    // onto the nearest one, and is remembered so.
    if (auto back = place_back_on_a_monitor(*saved_place, orb_window_size(), connected_monitors())) {
      saved_place = *back;
      place_writer->save(*back);
    }
    log_if_failed("widget not placed at its saved place", window->set_outer_position(*saved_place));
  }
  g_signal_connect(gdk_screen_get_default(), "monitors-changed", G_CALLBACK(on_monitors_changed), this);
  window->on_moved([this] { remember_place_later(); });
  // A card that appeared after the pointer had gone, or under a pointer that
  // never moved over it, never sees the pointer leave on its own.
  window->on_pointer_left(
      [this] { log_if_failed(event_not_delivered, events->emit(pointer_left_widget_event, nullptr)); });

  // A machine that wakes up locked is refreshed when the user unlocks it.
  resume = std::make_unique<LogindResume>([this] {
    if (!state->session_away) log_if_failed(event_not_delivered, events->emit(refresh_requested_event, nullptr));
  });
  presence = std::make_unique<SessionPresenceWatch>(
      [this](PresenceChange change) { follow_presence_change(*state, *events, change); });
  store_watch = std::make_unique<CredentialStoreWatch>(
      [this] { log_if_failed(event_not_delivered, events->emit(credential_store_changed_event, nullptr)); });
  page->on_first_paint([this] {
    // A window manager keeps a new window's corner on the screen; a snapped
    // orb's corner lies beyond it by the margin, so the place is asked again.
    if (saved_place) log_if_failed("widget not placed at its saved place", window->set_outer_position(*saved_place));
    window->reveal();
    // A launch may have hidden the widget before its first paint (`--hide`
    // right after the start): presenting it now would map it again.
    const auto visible = window->is_visible();
    if (visible.ok() && *visible) log_if_failed("widget not focused", window->focus());
    if (!saved_place) {
      if (auto place = window->outer_position()) saved_place = *place;
    }
  });
  // A page that crashed leaves the window as it had asked for it: a card's
  // square that shows nothing but takes clicks. The reloaded page starts as
  // the orb, so the window is the orb again, in the orb's place.
  page->on_process_ended([this] {
    window->forget_move_drag();
    (void)take_drag_mode(*state);
    if (auto collapsed = collapse_widget(windows, *state); !collapsed) {
      write_diagnostic("page process ended; the window stays as it was: " + collapsed.error());
    }
  });
  window->map_unrevealed();
}

void DesktopShell::follow_tray_host(bool shown) {
  if (!window) return;
  if (!shown) {
    write_diagnostic(tray_host_told ? "tray host gone; back in the taskbar"
                                    : "tray setup failed; enabling taskbar fallback");
  } else if (tray_host_told) {
    write_diagnostic("tray host found; leaving the taskbar");
  }
  tray_host_told = true;
  log_if_failed("taskbar entry not changed", window->set_skip_taskbar(shown));
}

// A monitor was unplugged or changed: a widget left on none comes back.
void DesktopShell::keep_on_a_monitor() {
  if (!window) return;
  const auto place = window->outer_position();
  const auto size = window->outer_size();
  if (!place || !size) return;
  if (auto back = place_back_on_a_monitor(*place, *size, connected_monitors())) {
    log_if_failed("widget not placed back on a monitor", window->set_outer_position(*back));
    remember_place_later();
  }
}

void DesktopShell::remember_place_later() {
  if (place_timer) g_source_remove(place_timer);
  place_timer = g_timeout_add(
      window_place_settle_ms,
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<DesktopShell*>(self);
        shell->place_timer = 0;
        shell->remember_place();
        return G_SOURCE_REMOVE;
      },
      this);
}

void DesktopShell::remember_place() {
  if (!window || !window->revealed()) return;
  const auto visible = window->is_visible();
  if (!visible.ok() || !*visible) return;
  // Only the orb's place: the card opens from it and closes back into it.
  const auto size = window->outer_size();
  const auto scale =
      static_cast<std::uint32_t>(std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->gtk_window()))));
  if (!size || size->width != GtkWidgetWindow::initial_logical_size * scale) return;
  const auto place = window->outer_position();
  if (!place || (saved_place && *saved_place == *place)) return;
  saved_place = *place;
  place_writer->save(*place);
}

void DesktopShell::teardown() {
  // The widget leaves the screen before anything is waited for: a wait must
  // never show a widget frozen in place.
  if (window) log_if_failed("widget not hidden", window->hide());
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  g_signal_handlers_disconnect_by_data(gdk_screen_get_default(), this);
  if (place_timer) g_source_remove(place_timer);
  place_timer = 0;
  store_watch.reset();
  presence.reset();
  resume.reset();
  if (page) page->on_context_menu(nullptr);
  widget_menu.reset();
  panel_balance.reset();
  tray.reset();
  if (bridge) bridge->set_dispatcher(nullptr);
  // Quitting waits for no server and no credential store: a transfer or a
  // keyring call in flight ends now as a failure, and an operation that meets
  // one undoes its steps and commits nothing.
  transfers->cancel();
  platform::cancel_all_bounded_calls();
  // Running tasks finish before the state they use is released; the writes of
  // the place asked for so far are among them.
  place_writer.reset();
  // The main loop has stopped, but work posted to it may still hold what a
  // running task waits for (a window preference's step holds the writer
  // lock): it runs while the pools are joined.
  if (runtime) loop.serve_while([this] { runtime->join(); });
  notifications.reset();
  dispatcher.reset();
  tray_rules.reset();
  state.reset();
  // Last of the three: the state and the tray's rules hold strands made on
  // its pools, which must go before the pools do.
  runtime.reset();
  bridge.reset();
  events.reset();
  windows.set_widget(nullptr);
  window.reset();
  page.reset();
}

void DesktopShell::answer_launch(LaunchRequest request) {
  if (tray_rules) carry_out(request, *tray_rules, windows);
}

void start_once(DesktopShell& shell) {
  if (shell.set_up) return;
  shell.set_up = true;
  g_application_hold(G_APPLICATION(shell.application));
  shell.setup();
}

// Only a launcher that asks for activation over D-Bus gets here; launches
// from the command line arrive as "command-line".
void on_activate(GApplication*, gpointer data) {
  auto* shell = static_cast<DesktopShell*>(data);
  if (shell->set_up) {
    shell->answer_launch(LaunchRequest::start);
    return;
  }
  start_once(*shell);
}

std::vector<std::string> arguments_after_program(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

// GLib hands a later launch's command line to this copy and passes the
// returned status back as that launch's exit status.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto* shell = static_cast<DesktopShell*>(data);
  if (!g_application_command_line_get_is_remote(command_line)) {
    // This copy's own launch, already checked before it registered.
    start_once(*shell);
    return 0;
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  const ParsedCommandLine parsed = parse_command_line(arguments_after_program(argc, argv));
  g_strfreev(argv);
  if (parsed.kind != ParsedCommandLine::Kind::run) {
    // The later copy checks its command line itself; this is only a guard.
    g_application_command_line_printerr(command_line, "%s\n", parsed.error.c_str());
    return 2;
  }
  shell->answer_launch(parsed.request);
  return 0;
}

std::string program_name(const char* argv0) {
  gchar* base = g_path_get_basename(argv0 ? argv0 : build::application_id);
  std::string name = base;
  g_free(base);
  return name;
}

// Reads the history's file and the profile names directly: a running widget
// may go on writing meanwhile, and none need run.
int export_history_here(const ParsedCommandLine& parsed, const std::string& program) {
  const auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
    return 1;
  };
  const auto data_folder = resolve_data_folder();
  if (!data_folder) return refuse(data_folder.error());
  const auto config_folder = resolve_config_folder();
  if (!config_folder) return refuse(config_folder.error());
  std::optional<std::filesystem::path> destination;
  if (parsed.export_file) destination = *parsed.export_file;
  const auto names = profile_names(load_key_settings(*config_folder / "api-key-profiles.json"));
  const auto exported = export_history(*data_folder / history_file_name, names, destination, stdout);
  if (!exported) return refuse(exported.error());
  return 0;
}

// --help, --version, --export-history and a wrong command line are answered
// before anything else: no display, no bus, no running copy is touched. Gives
// the exit status when the launch ends here.
std::optional<int> answer_on_the_spot(const ParsedCommandLine& parsed, const std::string& program) {
  switch (parsed.kind) {
    case ParsedCommandLine::Kind::export_history: return export_history_here(parsed, program);
    case ParsedCommandLine::Kind::help: std::fputs(usage_text(program).c_str(), stdout); return 0;
    case ParsedCommandLine::Kind::version: std::printf("%s\n", version_text(program).c_str()); return 0;
    case ParsedCommandLine::Kind::usage_error:
      std::fprintf(stderr, "%s: %s\n\n%s", program.c_str(), parsed.error.c_str(), usage_text(program).c_str());
      return 2;
    case ParsedCommandLine::Kind::run: break;
  }
  return std::nullopt;
}

}  // namespace

int run_desktop_shell(int argc, char** argv) {
  const std::string program = program_name(argc > 0 ? argv[0] : nullptr);
  // GTK 3 can place windows only on X11; under Wayland this runs on XWayland.
  // GDK_BACKEND would otherwise still pick the backends tried (the web
  // process reads it too), so it says X11 whatever the session set.
  g_setenv("GDK_BACKEND", "x11", TRUE);
  gdk_set_allowed_backends("x11");
  // The toolkit's own options (--display, ...) come out before ours are read.
  (void)gtk_parse_args(&argc, &argv);
  const ParsedCommandLine parsed = parse_command_line(arguments_after_program(argc, argv));
  if (const auto status = answer_on_the_spot(parsed, program)) return *status;

  // Only a launch that becomes the widget needs the display: a request from
  // ssh, cron or a user unit reaches the running copy without one.
  const bool display = gtk_init_check(&argc, &argv);
  const auto folder = resolve_config_folder();
  if (!folder) {
    fail_start(folder.error());
    return 1;
  }

  DesktopShell shell;
  shell.config_folder = *folder;
  // Without a display a plain GApplication carries the request: a
  // GtkApplication opens the display as soon as it registers as the first copy.
  GApplication* application =
      display ? G_APPLICATION(gtk_application_new(build::application_id, G_APPLICATION_HANDLES_COMMAND_LINE))
              : g_application_new(build::application_id, G_APPLICATION_HANDLES_COMMAND_LINE);
  if (display) shell.application = GTK_APPLICATION(application);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &shell);
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &shell);
  const auto finish = [application](int status) {
    g_object_unref(application);
    return status;
  };

  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    fail_start(error ? error->message : "cannot register the application");
    if (error) g_error_free(error);
    return finish(1);
  }
  if (g_application_get_is_remote(application)) {
    // GLib carries the command line to the running copy and brings back its status.
    return finish(g_application_run(application, argc, argv));
  }
  std::unique_ptr<InstanceSocket> instance_socket;
  if (!g_application_get_dbus_connection(application)) {
    // No usable session bus: GApplication would let every copy run.
    instance_socket = std::make_unique<InstanceSocket>(shell.config_folder);
    const auto outcome =
        instance_socket->claim(parsed.request, [&shell](LaunchRequest request) { shell.answer_launch(request); });
    if (outcome == InstanceSocket::Outcome::told_first) return finish(0);
    // Another copy holds the name but did not answer: running beside it
    // would mean two widgets writing the same files.
    if (outcome == InstanceSocket::Outcome::first_unreachable) {
      fail_start("another copy is running but did not answer");
      return finish(1);
    }
  }
  // No other copy runs: --hide, --quit and --unlock are answered here.
  if (const auto answer = answer_without_running_copy(parsed.request, shell.config_folder / "preferences.json")) {
    std::fprintf(answer->is_error ? stderr : stdout, "%s: %s\n", program.c_str(), answer->message.c_str());
    instance_socket.reset();
    return finish(answer->exit_status);
  }
  if (!display) {
    fail_start("cannot open an X11 display: set DISPLAY to an X server (under Wayland, XWayland's display)");
    instance_socket.reset();
    return finish(1);
  }
  // The widget will start here: the sandbox's trial runs while it starts up.
  begin_web_sandbox_trial();
  const int status = g_application_run(application, argc, argv);
  shell.teardown();
  instance_socket.reset();
  return finish(status);
}

}  // namespace velaro
