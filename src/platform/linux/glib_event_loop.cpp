/*
 * Each posted function moves to the heap and becomes an idle source on GLib's default context. It
 * runs once, then the source's removal frees it through `destroy_work`.
 */
#include "platform/linux/glib_event_loop.hpp"

#include <glib.h>

namespace velaro {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void GlibEventLoop::post(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), destroy_work);
}

bool GlibEventLoop::on_loop_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace velaro
