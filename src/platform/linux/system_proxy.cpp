/*
 * Asks GIO's proxy resolver, on the calling thread and with a deadline that cancels the lookup,
 * which proxy a URL should use, unless a proxy variable in the environment already settles it.
 */
#include "platform/linux/system_proxy.hpp"

#include <cstdlib>

#include "platform/linux/cancel_at_deadline.hpp"

namespace velaro {
namespace {

bool proxy_environment_set() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset, and the search goes on to the next name.
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> system_proxy_for(const std::string& url) {
  if (proxy_environment_set()) return std::nullopt;
  return resolver_proxy_for(g_proxy_resolver_get_default(), url, proxy_lookup_limit);
}

std::optional<std::string> resolver_proxy_for(GProxyResolver* resolver, const std::string& url,
                                              std::chrono::milliseconds limit) {
  const platform::CancelAtDeadline deadline(std::chrono::steady_clock::now() + limit);
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), deadline.cancellable(), &error);
  // Why a lookup failed is dropped: failure leaves `proxies` null, which ends as no proxy.
  g_clear_error(&error);
  std::optional<std::string> chosen;
  // An answer that comes only after the deadline counts as none.
  if (proxies && proxies[0] && !g_cancellable_is_cancelled(deadline.cancellable())) chosen = proxies[0];
  g_strfreev(proxies);
  return chosen;
}

}  // namespace velaro
