/*
 * Gives a launch's request its effect in one of two ways: a running copy acts on its window or
 * tray, while a launch that found no copy gets a finished answer, or none when the request should
 * start the widget.
 */
#include "platform/linux/launch/launch_requests.hpp"

#include "profiles/settings_files.hpp"
#include "support/failure_log.hpp"
#include "widget/widget_window.hpp"

namespace velaro {

void carry_out(LaunchRequest request, TrayMenu& tray, ShellWindowHost& windows) {
  switch (request) {
    case LaunchRequest::start:
    case LaunchRequest::show: show_and_focus(windows, widget_window_label); return;
    case LaunchRequest::hide:
      if (ShellWindow* window = windows.find_shell_window(widget_window_label)) {
        // A failed hide reaches only the log, and a window not found passes silently: nothing is
        // returned to the caller.
        log_if_failed("widget not hidden", window->hide());
      }
      return;
    // Toggling runs the item with the id "show"; the show request above bypasses the tray.
    case LaunchRequest::toggle: (void)tray.run_item("show"); return;
    case LaunchRequest::refresh: (void)tray.run_item("refresh"); return;
    case LaunchRequest::unlock: (void)tray.run_item("unlock"); return;
    case LaunchRequest::quit: (void)tray.run_item("quit"); return;
  }
}

std::optional<LaunchAnswer> answer_without_running_copy(LaunchRequest request,
                                                        const std::filesystem::path& preferences_path) {
  switch (request) {
    case LaunchRequest::hide: return LaunchAnswer{1, "no widget is running, so there is nothing to hide", true};
    case LaunchRequest::quit: return LaunchAnswer{1, "no widget is running, so there is nothing to quit", true};
    case LaunchRequest::unlock: {
      WidgetPreferences preferences = load_preferences(preferences_path);
      // Already unlocked counts as success, and the file is not rewritten.
      if (!preferences.locked) return LaunchAnswer{0, "the widget is not locked; nothing changed", false};
      preferences.locked = false;
      if (const Status written = persist_preferences(preferences_path, preferences); !written) {
        return LaunchAnswer{
            1, "could not clear the stored lock in " + preferences_path.string() + ": " + written.error(), true};
      }
      return LaunchAnswer{0, "cleared the stored lock in " + preferences_path.string() + "; the widget starts unlocked",
                          false};
    }
    case LaunchRequest::start:
    case LaunchRequest::show:
    case LaunchRequest::toggle:
    // Toggle and refresh also end in a start here, unlike hide and quit, which exit with 1.
    case LaunchRequest::refresh: break;
  }
  return std::nullopt;
}

}  // namespace velaro
