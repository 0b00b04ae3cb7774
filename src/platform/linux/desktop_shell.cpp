#include "platform/linux/desktop_shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/bar_status.hpp"
#include "app/expand_collapse.hpp"
#include "app/geometry_slots.hpp"
#include "app/history_commands.hpp"
#include "app/session_presence.hpp"
#include "app/widget_drag.hpp"
#include "app/window_preferences.hpp"
#include "bridge/command_dispatcher.hpp"
#include "build_settings.hpp"
#include "platform/linux/glib/cancel_at_deadline.hpp"
#include "platform/linux/glib/glib_handles.hpp"
#include "platform/linux/launch/running_program.hpp"
#include "platform/linux/launch/xdg_autostart.hpp"
#include "platform/linux/page/gtk_bridge.hpp"
#include "platform/linux/page/gtk_event_sink.hpp"
#include "platform/linux/page/gtk_page_view.hpp"
#include "platform/linux/page/script_dialogs.hpp"
#include "platform/linux/session/credential_store_watch.hpp"
#include "platform/linux/session/logind_resume.hpp"
#include "platform/linux/session/return_refresh.hpp"
#include "platform/linux/session/secret_service_backend.hpp"
#include "platform/linux/session/session_presence_watch.hpp"
#include "platform/linux/session/system_proxy.hpp"
#include "platform/linux/session_environment.hpp"
#include "platform/linux/tray/app_icon.hpp"
#include "platform/linux/tray/balance_notifications.hpp"
#include "platform/linux/tray/gtk_tray.hpp"
#include "platform/linux/tray/panel_balance.hpp"
#include "platform/linux/window/widget_menu.hpp"
#include "platform/linux/window/window_place_keeper.hpp"
#include "shell/setup.hpp"
#include "shell/tray_menu.hpp"
#include "support/async_runtime.hpp"
#include "support/diagnostics.hpp"
#include "support/failure_log.hpp"

namespace velaro {
namespace {

std::filesystem::path own_executable() {
  return running_program_path("/proc/self/exe").value_or(std::filesystem::path(build::application_id));
}

}  // namespace

DesktopShell::DesktopShell(GtkApplication* application, std::filesystem::path config_folder)
    : application_(application), config_folder_(std::move(config_folder)) {}

DesktopShell::~DesktopShell() = default;

void DesktopShell::start() {
  if (started_) return;
  started_ = true;
  g_application_hold(G_APPLICATION(application_));

  build_window_and_page();
  // The web process starts and reads the page while the rest is set up: what
  // the page asks is answered from the event loop, which runs only once all
  // below is in place.
  page_->load();
  runtime_ = std::make_unique<AsyncRuntime>();
  const std::string icon_file = install_app_icon(runtime_->blocking());
  LoadedSettings loaded = load_settings(config_folder_);
  const WidgetPreferences loaded_preferences = loaded.preferences;
  build_state(std::move(loaded));
  move_legacy_key();
  connect_page_to_commands();
  build_tray(icon_file);
  apply_stored_window_preferences(windows_, loaded_preferences);
  place_ = std::make_unique<WindowPlaceKeeper>(*window_, config_folder_ / window_place_file_name, runtime_->blocking());
  place_->restore();
  watch_the_session();
  follow_the_page();
  window_->map_unrevealed();
}

void DesktopShell::build_window_and_page() {
  window_ = std::make_unique<GtkWidgetWindow>(application_);
  windows_.set_widget(window_.get());
  page_ = std::make_unique<GtkPageView>();
  window_->set_content(page_->widget());
  page_->on_button_press([this](const GdkEventButton* press) { window_->remember_press(press); });
  events_ = std::make_unique<GtkEventSink>(page_->view(), loop_);
  handle_script_dialogs(page_->view(), window_->gtk_window(), [this] {
    const auto preferences = state_ ? state_->preferences.copy() : std::nullopt;
    return preferences ? preferences->language : std::string();
  });
  bridge_ = std::make_unique<GtkBridge>(page_->view(), page_->content_manager(), windows_, open_as_the_session_would);
}

void DesktopShell::build_state(LoadedSettings loaded) {
  CurlClientSettings client_settings = service_client_settings(runtime_->blocking());
  client_settings.proxy_for = system_proxy_for;
  client_settings.cancellation = transfers_;
  auto client = make_curl_http_client(std::move(client_settings));
  if (!client) {
    std::fprintf(stderr, "static HTTP client configuration must be valid: %s\n", client.error().c_str());
    std::abort();
  }
  state_ = build_app_state(std::move(loaded), std::move(*client), std::make_shared<SecretServiceBackend>(),
                           runtime_->blocking());
  // The spending history hears every reading from now on; its file is opened
  // on its own writer at the first reading, never on the event loop.
  if (const auto data_folder = resolve_data_folder()) {
    keep_history(*state_, std::make_shared<HistoryStore>(*data_folder / history_file_name, runtime_->blocking()));
  } else {
    log_failure("spending history not kept", data_folder.error());
  }
  dispatcher_ = std::make_unique<CommandDispatcher>(BridgeContext{*state_, *runtime_, loop_, windows_, *events_});
}

// A key left under the legacy account moves into the list off the event
// loop, since the keyring may take seconds and the window must not wait. The
// task holds the list's locks, so the tray's deactivation waits for it; the
// page's commands are held until it is done, so none sees the list before.
void DesktopShell::move_legacy_key() {
  dispatcher_->hold_commands();
  runtime_->spawn<Status>(migrate_legacy_key(*state_), [this](const std::optional<Status>&) {
    loop_.post([this] {
      if (dispatcher_) dispatcher_->release_held_commands();
    });
  });
}

void DesktopShell::connect_page_to_commands() {
  notifications_ =
      std::make_unique<BalanceNotifications>(G_APPLICATION(application_), *state_, config_folder_, loop_, [this] {
        answer_launch(LaunchRequest::show);
        log_if_failed(event_not_delivered, events_->emit(open_card_requested_event, nullptr));
      });
  bridge_->set_dispatcher(dispatcher_.get());
  // The page never sees the release that ends a window-manager move: the
  // native side finishes the drag and tells the page.
  bridge_->on_drag_ended([this] {
    log_if_failed("widget drag not finished", finish_widget_drag(windows_, *state_));
    log_if_failed(event_not_delivered, events_->emit(widget_drag_finished_event, nullptr));
  });
}

void DesktopShell::build_tray(const std::string& icon_file) {
  autostart_ = std::make_unique<XdgAutostart>(config_folder_.parent_path() / "autostart", own_executable());
  // An entry left by a copy that moved or was removed would start nothing at
  // the next login: it is pointed at this copy, or the failure is told.
  if (autostart_->check_at_start() == AutostartCheck::stale) write_diagnostic("autostart update failed");
  tray_rules_ =
      std::make_unique<TrayMenu>(TrayContext{state_.get(), runtime_.get(), loop_, windows_, windows_, *events_,
                                             *autostart_, [this] { g_application_quit(G_APPLICATION(application_)); }});
  // The panel may come after us or go away: the window sits in the taskbar
  // exactly while no panel shows the icon.
  tray_ = std::make_unique<GtkTray>(*tray_rules_, icon_file,
                                    GtkTray::Actions{[this] { answer_launch(LaunchRequest::show); },
                                                     [this](bool shown) { follow_tray_host(shown); }});
  // The compact balance beside the icon, from the readings the page and the
  // tray ask for anyway.
  panel_balance_ = std::make_unique<PanelBalance>(*state_, loop_, *tray_);
  if (on_status_change_) panel_balance_->on_status_change(on_status_change_);
  widget_menu_ = std::make_unique<WidgetMenu>(*tray_rules_, page_->widget());
  page_->on_context_menu([this](const GdkEvent* trigger) { widget_menu_->popup(trigger); });
}

void DesktopShell::watch_the_session() {
  // A card that appeared after the pointer had gone, or under a pointer that
  // never moved over it, never sees the pointer leave on its own.
  window_->on_pointer_left(
      [this] { log_if_failed(event_not_delivered, events_->emit(pointer_left_widget_event, nullptr)); });
  return_refresh_ = std::make_unique<ReturnRefresh>(
      [this] { log_if_failed(event_not_delivered, events_->emit(refresh_requested_event, nullptr)); });
  resume_ = std::make_unique<LogindResume>([this] { return_refresh_->resumed(state_->session_away); });
  presence_ = std::make_unique<SessionPresenceWatch>([this](PresenceChange change) {
    if (follow_presence_change(*state_, change)) return_refresh_->came_back();
  });
  store_watch_ = std::make_unique<CredentialStoreWatch>(
      [this] { log_if_failed(event_not_delivered, events_->emit(credential_store_changed_event, nullptr)); });
}

void DesktopShell::follow_the_page() {
  page_->on_first_paint([this] {
    place_->place_again();
    window_->reveal();
    // A launch may have hidden the widget before its first paint (`--hide`
    // right after the start): presenting it now would map it again.
    const auto visible = window_->is_visible();
    if (visible.ok() && *visible) log_if_failed("widget not focused", window_->focus());
    place_->adopt_shown_place();
  });
  // A page that crashed leaves the window as it had asked for it: a card's
  // square that shows nothing but takes clicks. The reloaded page starts as
  // the orb, so the window is the orb again, in the orb's place.
  page_->on_process_ended([this] {
    window_->forget_move_drag();
    (void)take_drag_mode(*state_);
    if (auto collapsed = collapse_widget(windows_, *state_); !collapsed) {
      write_diagnostic("page process ended; the window stays as it was: " + collapsed.error());
    }
  });
}

void DesktopShell::follow_tray_host(bool shown) {
  if (!window_) return;
  if (!shown) {
    write_diagnostic(tray_host_told_ ? "tray host gone; back in the taskbar"
                                     : "tray setup failed; enabling taskbar fallback");
  } else if (tray_host_told_) {
    write_diagnostic("tray host found; leaving the taskbar");
  }
  tray_host_told_ = true;
  log_if_failed("taskbar entry not changed", window_->set_skip_taskbar(shown));
}

void DesktopShell::answer_launch(LaunchRequest request) {
  if (tray_rules_) carry_out(request, *tray_rules_, windows_);
}

std::string DesktopShell::status_line() const {
  if (panel_balance_) return panel_balance_->status_line();
  // Still starting: no reading yet.
  return json_of(bar_status(BalanceSnapshot{}, default_language(), std::chrono::system_clock::now(),
                            std::chrono::minutes{0}))
      .dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void DesktopShell::on_status_change(std::function<void(const std::string& line)> changed) {
  on_status_change_ = std::move(changed);
  if (panel_balance_) panel_balance_->on_status_change(on_status_change_);
}

void DesktopShell::teardown() {
  // A move that has not settled yet is saved while the orb is still shown
  // where the user left it (only a shown orb's place is saved).
  if (place_) place_->stop_following();
  // The widget leaves the screen before anything is waited for: a wait must
  // never show a widget frozen in place.
  if (window_) log_if_failed("widget not hidden", window_->hide());
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  store_watch_.reset();
  presence_.reset();
  resume_.reset();
  return_refresh_.reset();
  if (page_) page_->on_context_menu(nullptr);
  widget_menu_.reset();
  panel_balance_.reset();
  tray_.reset();
  if (bridge_) bridge_->set_dispatcher(nullptr);
  // Quitting waits for no server and no credential store: a transfer or a
  // keyring call in flight ends now as a failure, and an operation that meets
  // one undoes its steps and commits nothing.
  transfers_->cancel();
  platform::cancel_all_bounded_calls();
  // Running tasks finish before the state they use is released; the writes of
  // the place asked for so far are among them.
  place_.reset();
  // The main loop has stopped, but work posted to it may still hold what a
  // running task waits for (a window preference's step holds the writer
  // lock): it runs while the pools are joined, and what it starts on them
  // (a refused step's file put back, a warning's state written) runs before
  // they end. Nothing is left queued to a pool that has ended.
  if (runtime_) loop_.serve_while([this] { runtime_->join(); }, [this] { return runtime_->hold(); });
  notifications_.reset();
  dispatcher_.reset();
  tray_rules_.reset();
  state_.reset();
  // Last of the three: the state and the tray's rules hold strands made on
  // its pools, which must go before the pools do.
  runtime_.reset();
  bridge_.reset();
  events_.reset();
  windows_.set_widget(nullptr);
  window_.reset();
  page_.reset();
}

}  // namespace velaro
