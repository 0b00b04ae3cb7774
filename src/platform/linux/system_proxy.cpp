#include "platform/linux/system_proxy.hpp"

#include <cstdlib>

#include <gio/gio.h>

namespace velaro {
namespace {

bool proxy_environment_set() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> system_proxy_for(const std::string& url) {
  if (proxy_environment_set()) return std::nullopt;
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
  if (!proxies) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::optional<std::string> chosen;
  if (proxies[0]) chosen = proxies[0];
  g_strfreev(proxies);
  return chosen;
}

}  // namespace velaro
