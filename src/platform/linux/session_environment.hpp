#pragma once
// What the session gave the program before the program changed it for
// itself: the core file limit and the variables the widget sets only for its
// own processes (no script compilers in its web process, the X11 backend).
// A program the widget starts for the user (the browser) gets the session's
// back, as if the user had started it.

#include <gio/gio.h>

#include "support/result.hpp"

namespace velaro {

// First thing in main, before anything of it is changed.
void remember_session_environment();

// No core file from here or any process started from here (the web process,
// where keys are typed): the soft limit, which the kernel reads at a crash,
// goes to 0. The hard limit stays the session's, so that what is started for
// the user can have the session's limit back.
void forbid_core_files();

// Opens `uri` in the program the desktop chose for it, with the session's
// environment and limits.
Status open_as_the_session_would(const char* uri);

}  // namespace velaro
