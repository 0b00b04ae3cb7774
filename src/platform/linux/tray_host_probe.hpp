#pragma once
// Whether anything on this desktop would show a tray icon. AppIndicator
// itself never fails without a host: it falls back to an invisible icon.

namespace velaro {

// True when a StatusNotifierWatcher owns its name on the session bus, or an
// XEmbed system tray owns its selection on the default screen.
bool tray_host_available();

}  // namespace velaro
