#include <sys/prctl.h>

#include <cstdlib>

#include "platform/linux/gtk_application.hpp"
#include "platform/linux/session_environment.hpp"

namespace {

// The process holds API keys in memory: a crash must leave no core file with
// them, and no other process of the user may read that memory. Starting the
// program under a debugger still works; attaching to a running one needs the
// right to trace any process. A test build keeps core files when asked.
void keep_memory_private() {
#ifdef VELARO_TEST_HOOKS
  if (std::getenv("VELARO_TEST_KEEP_DUMPABLE")) return;
#endif
  (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Undumpable lasts only until a process starts a new program: WebKit's web
  // process, where the key is typed, would dump again. Its core size limit,
  // inherited from here, keeps it from writing one.
  velaro::forbid_core_files();
}

// The page's scripts are small and run on events, never in a loop: the
// script engine's compilers would keep about 12 MB of code and profiles in
// the web process all day for speed nobody sees (and writable executable
// memory in the process where the key is typed). Set before any thread or
// web process starts, which inherits it; a value the user set stays.
void interpret_page_scripts() { (void)setenv("JSC_useJIT", "0", 0); }

}  // namespace

int main(int argc, char** argv) {
  // What the session gave is kept for the programs started for the user.
  velaro::remember_session_environment();
  keep_memory_private();
  interpret_page_scripts();
  return velaro::run_desktop_shell(argc, argv);
}
