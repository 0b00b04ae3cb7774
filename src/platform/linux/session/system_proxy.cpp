#include "platform/linux/session/system_proxy.hpp"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/glib/cancel_at_deadline.hpp"
#include "platform/linux/glib/glib_handles.hpp"

namespace velaro {
namespace {

bool proxy_environment_set() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// One lookup's answer, shared by the thread that asks the resolver and the
// caller, who may have given up on it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable changed;
  bool answered = false;
  std::optional<std::string> chosen;

  void wake() {
    std::lock_guard lock(mutex);
    changed.notify_all();
  }
};

void wake_lookup(GCancellable*, gpointer lookup) { static_cast<Lookup*>(lookup)->wake(); }

}  // namespace

std::optional<std::string> system_proxy_for(const std::string& url) {
  if (proxy_environment_set()) return std::nullopt;
  return resolver_proxy_for(g_proxy_resolver_get_default(), url, proxy_lookup_limit);
}

std::optional<std::string> resolver_proxy_for(GProxyResolver* resolver, const std::string& url,
                                              std::chrono::milliseconds limit) {
  const platform::CancelAtDeadline deadline(std::chrono::steady_clock::now() + limit);
  GCancellable* cancellable = deadline.cancellable();
  auto lookup = std::make_shared<Lookup>();
  // The resolver is asked on a thread of its own: one that ignores being
  // cancelled (a proxy script that hangs) would otherwise hold the caller,
  // and at the end the pool that the program joins, until it returns.
  std::thread([lookup, resolver = glib::ref(resolver), url, cancellable = glib::ref(cancellable)] {
    const glib::Strings proxies(
        g_proxy_resolver_lookup(resolver.get(), url.c_str(), cancellable.get(), glib::Error().out()));
    std::lock_guard lock(lookup->mutex);
    if (proxies && proxies.get()[0]) lookup->chosen = proxies.get()[0];
    lookup->answered = true;
    lookup->changed.notify_all();
  }).detach();

  // Cancelled at the deadline, or at once when the program quits.
  const gulong handler = g_cancellable_connect(cancellable, G_CALLBACK(wake_lookup), lookup.get(), nullptr);
  std::optional<std::string> chosen;
  {
    std::unique_lock lock(lookup->mutex);
    lookup->changed.wait(lock, [&] { return lookup->answered || g_cancellable_is_cancelled(cancellable); });
    // An answer that comes only after the deadline counts as none.
    if (lookup->answered && !g_cancellable_is_cancelled(cancellable)) chosen = lookup->chosen;
  }
  g_cancellable_disconnect(cancellable, handler);
  return chosen;
}

}  // namespace velaro
