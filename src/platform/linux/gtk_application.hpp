#pragma once
// The desktop shell on GTK 3, WebKitGTK and a StatusNotifier tray: single instance,
// the widget window with its page, the setup step, the tray, the event loop.

namespace velaro {

// Runs the program until the tray's quit item; gives the exit code.
int run_desktop_shell(int argc, char** argv);

}  // namespace velaro
