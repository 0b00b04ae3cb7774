#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <gio/gio.h>

namespace velaro {

// How long the desktop's proxy resolver may take: a proxy auto-configuration
// script or a settings service that does not answer must not hold a poll.
inline constexpr std::chrono::seconds proxy_lookup_limit{2};

// The proxy the desktop wants for `url` ("direct://" for none), from GIO's
// proxy resolver, which knows GNOME's proxy settings. None when the proxy
// environment variables are set: libcurl reads those itself. Blocking (up to
// proxy_lookup_limit): call it off the event-loop thread.
std::optional<std::string> system_proxy_for(const std::string& url);

// The first proxy `resolver` names for `url`. None when it fails, names
// nothing, or has not answered within `limit`: libcurl then falls back to the
// proxy environment variables. At the limit, or when the program quits, the
// lookup is cancelled and this returns at once, whether the resolver heeds it
// or not; a late answer counts as none.
std::optional<std::string> resolver_proxy_for(GProxyResolver* resolver, const std::string& url,
                                              std::chrono::milliseconds limit);

}  // namespace velaro
