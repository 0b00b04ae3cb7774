#pragma once
// The widget window as the shell's own responses see it: whether it is on
// screen, and the requests to show, hide, focus it and put it in the taskbar.
// The geometry side of the same window is `WidgetWindow`.

#include <string_view>

#include "support/result.hpp"

namespace velaro {

class ShellWindow {
 public:
  virtual ~ShellWindow() = default;

  virtual Result<bool> is_visible() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status focus() = 0;
  virtual Status set_skip_taskbar(bool skip) = 0;
};

class ShellWindowHost {
 public:
  virtual ~ShellWindowHost() = default;

  // The window with this label, or none; it stays owned by the host.
  virtual ShellWindow* find_shell_window(std::string_view label) = 0;
};

// Shows the window, then focuses it; both requests are sent even when the
// first fails, failures are dropped, a missing window is left alone.
void show_and_focus(ShellWindowHost& host, std::string_view label);

}  // namespace velaro
