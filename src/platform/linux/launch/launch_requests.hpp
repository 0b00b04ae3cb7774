#pragma once
// What a launch's request does: carried out by the running widget through the
// tray's own rules, or answered on the spot when no widget runs.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/launch/command_line.hpp"
#include "shell/shell_window.hpp"
#include "shell/tray_menu.hpp"

namespace velaro {

// In the running copy: a plain launch and --show show and focus the widget,
// --hide hides it, the others run the tray item of the same meaning.
void carry_out(LaunchRequest request, TrayMenu& tray, ShellWindowHost& windows);

struct LaunchAnswer {
  int exit_status = 0;
  std::string message;    // one line, without its newline
  bool is_error = false;  // standard error rather than standard output
};

// With no copy running: none when the request starts the widget, otherwise
// the answer to give. --unlock clears a stored lock in `preferences_path`
// through the settings writer, so the next start is unlocked.
std::optional<LaunchAnswer> answer_without_running_copy(LaunchRequest request,
                                                        const std::filesystem::path& preferences_path);

}  // namespace velaro
