#pragma once
// Everything the widget is made of once it runs: the window and its page, the
// application state and its commands, the tray, the watches of the session,
// built in one setup step and torn down in an order that lets running tasks
// finish before the state they use goes.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/glib/glib_event_loop.hpp"
#include "platform/linux/launch/launch_requests.hpp"
#include "platform/linux/window/gtk_widget_window.hpp"
#include "service/curl_http_client.hpp"

namespace velaro {

struct AppState;
class AsyncRuntime;
class BalanceNotifications;
class CommandDispatcher;
class CredentialStoreWatch;
class GtkBridge;
class GtkEventSink;
class GtkPageView;
class GtkTray;
class LogindResume;
class PanelBalance;
class ReturnRefresh;
class SessionPresenceWatch;
class TrayMenu;
class WidgetMenu;
class WindowPlaceKeeper;
class XdgAutostart;
struct LoadedSettings;

class DesktopShell {
 public:
  // `application` is none where there is no display (the shell is then
  // never set up); the configuration folder holds the settings files.
  DesktopShell(GtkApplication* application, std::filesystem::path config_folder);
  ~DesktopShell();
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // Builds the widget at the first activation; later calls do nothing.
  void start();
  bool started() const { return started_; }
  // A request of a later launch, carried out once the widget is set up.
  void answer_launch(LaunchRequest request);
  // After the main loop has ended.
  void teardown();

  // What a bar is told of the figures now, and of each change from now on
  // (see PanelBalance), on the event loop.
  std::string status_line() const;
  void on_status_change(std::function<void(const std::string& line)> changed);

 private:
  void build_window_and_page();
  void build_state(LoadedSettings loaded);
  void move_legacy_key();
  void connect_page_to_commands();
  void build_tray(const std::string& icon_file);
  void watch_the_session();
  void follow_the_page();
  void follow_tray_host(bool shown);

  GtkApplication* const application_;
  const std::filesystem::path config_folder_;
  bool started_ = false;
  bool tray_host_told_ = false;
  std::function<void(const std::string&)> on_status_change_;

  GlibEventLoop loop_;
  GtkWindowHost windows_;
  std::unique_ptr<GtkWidgetWindow> window_;
  std::unique_ptr<GtkPageView> page_;
  std::unique_ptr<GtkEventSink> events_;
  std::unique_ptr<GtkBridge> bridge_;
  std::unique_ptr<AsyncRuntime> runtime_;
  std::shared_ptr<TransferCancellation> transfers_ = std::make_shared<TransferCancellation>();
  std::unique_ptr<AppState> state_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
  std::unique_ptr<XdgAutostart> autostart_;
  std::unique_ptr<TrayMenu> tray_rules_;
  std::unique_ptr<GtkTray> tray_;
  std::unique_ptr<WidgetMenu> widget_menu_;
  std::unique_ptr<ReturnRefresh> return_refresh_;
  std::unique_ptr<LogindResume> resume_;
  std::unique_ptr<SessionPresenceWatch> presence_;
  std::unique_ptr<CredentialStoreWatch> store_watch_;
  std::unique_ptr<BalanceNotifications> notifications_;
  std::unique_ptr<PanelBalance> panel_balance_;
  std::unique_ptr<WindowPlaceKeeper> place_;
};

}  // namespace velaro
