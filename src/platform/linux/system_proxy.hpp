#pragma once

#include <optional>
#include <string>

namespace velaro {

// The proxy the desktop wants for `url` ("direct://" for none), from GIO's
// proxy resolver, which knows GNOME's proxy settings. None when the proxy
// environment variables are set: libcurl reads those itself. Blocking: call it
// off the event-loop thread.
std::optional<std::string> system_proxy_for(const std::string& url);

}  // namespace velaro
