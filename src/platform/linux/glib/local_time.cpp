/*
 * Takes GLib's current local time and cuts its UTC offset from microseconds to whole minutes:
 * +05:30 gives 330.
 */
#include "platform/linux/glib/local_time.hpp"

#include <glib.h>

#include "platform/linux/glib/glib_handles.hpp"

namespace velaro {

std::chrono::minutes local_utc_offset() {
  const glib::DateTime now(g_date_time_new_now_local());
  return std::chrono::duration_cast<std::chrono::minutes>(
      std::chrono::microseconds{g_date_time_get_utc_offset(now.get())});
}

}  // namespace velaro
