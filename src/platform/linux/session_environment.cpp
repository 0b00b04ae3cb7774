#include "platform/linux/session_environment.hpp"

#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>
#include <sys/resource.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/glib/glib_handles.hpp"

namespace velaro {
namespace {

struct Remembered {
  rlimit core{RLIM_INFINITY, RLIM_INFINITY};
  bool core_known = false;
  // The variables the widget may set for itself, as the session had them.
  struct Variable {
    std::string_view name;
    std::optional<std::string> value;
  };
  std::array<Variable, 2> variables{{{"JSC_useJIT", std::nullopt}, {"GDK_BACKEND", std::nullopt}}};
  bool taken = false;
};

Remembered& remembered() {
  static Remembered session;
  return session;
}

// Runs in the child between fork and exec: only async-signal-safe calls.
void restore_core_limit(gpointer) {
  const Remembered& session = remembered();
  if (session.core_known) (void)setrlimit(RLIMIT_CORE, &session.core);
}

glib::Object<GAppLaunchContext> session_launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  // On a display: startup notification, and the display the widget is on.
  glib::Object<GAppLaunchContext> context(display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                                  : g_app_launch_context_new());
  for (const auto& variable : remembered().variables) {
    const std::string name(variable.name);
    if (variable.value) {
      g_app_launch_context_setenv(context.get(), name.c_str(), variable.value->c_str());
    } else {
      g_app_launch_context_unsetenv(context.get(), name.c_str());
    }
  }
  return context;
}

}  // namespace

void remember_session_environment() {
  Remembered& session = remembered();
  if (session.taken) return;
  session.taken = true;
  session.core_known = getrlimit(RLIMIT_CORE, &session.core) == 0;
  for (auto& variable : session.variables) {
    if (const char* value = std::getenv(std::string(variable.name).c_str())) variable.value = value;
  }
}

void forbid_core_files() {
  rlimit limit{};
  if (getrlimit(RLIMIT_CORE, &limit) != 0) limit.rlim_max = RLIM_INFINITY;
  limit.rlim_cur = 0;
  (void)setrlimit(RLIMIT_CORE, &limit);
}

Status open_as_the_session_would(const char* uri) {
  const auto context = session_launch_context();
  glib::Error error;
  const glib::String scheme(g_uri_parse_scheme(uri));
  const glib::Object<GAppInfo> handler(scheme ? g_app_info_get_default_for_uri_scheme(scheme.get()) : nullptr);
  if (handler && G_IS_DESKTOP_APP_INFO(handler.get())) {
    GList uris{const_cast<char*>(uri), nullptr, nullptr};
    if (!g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(handler.get()), &uris, context.get(),
                                                   G_SPAWN_SEARCH_PATH, restore_core_limit, nullptr, nullptr, nullptr,
                                                   error.out())) {
      return fail("failed to open " + std::string(uri) + ": " + error.message("no browser"));
    }
    return done();
  }
  // No desktop entry of our own to start (a portal, or nothing chosen): GIO's
  // own way, with the session's variables at least.
  if (!g_app_info_launch_default_for_uri(uri, context.get(), error.out())) {
    return fail("failed to open " + std::string(uri) + ": " + error.message("no browser"));
  }
  return done();
}

}  // namespace velaro
