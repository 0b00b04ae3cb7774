#include "platform/linux/page/web_sandbox_trial.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <vector>

#include "support/diagnostics.hpp"

namespace velaro {
namespace {

// The command the trial runs.
std::vector<std::string> trial_command(const std::string& bubblewrap) {
  return {bubblewrap, "--ro-bind", "/", "/",
          // The mounts WebKit makes for its web process besides its binds: a
          // /proc of the new process namespace and a /dev of its own. Some
          // containers allow the namespaces but refuse to mount /proc, and then
          // every web process dies.
          "--proc", "/proc", "--dev", "/dev", "--unshare-all", "--die-with-parent", "true"};
}

}  // namespace

WebSandboxTrial::WebSandboxTrial(const std::string& bubblewrap) {
  const std::vector<std::string> words = trial_command(bubblewrap);
  std::vector<gchar*> argv;
  argv.reserve(words.size() + 1);
  for (const std::string& word : words) argv.push_back(const_cast<gchar*>(word.c_str()));
  argv.push_back(nullptr);
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &child_, nullptr)) child_ = 0;
}

WebSandboxTrial::~WebSandboxTrial() { reap(); }

bool WebSandboxTrial::reap() {
  if (child_ == 0) return false;
  int status = 0;
  pid_t ended = 0;
  do {
    ended = waitpid(child_, &status, 0);
  } while (ended < 0 && errno == EINTR);
  g_spawn_close_pid(child_);
  child_ = 0;
  return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WebSandboxTrial::passed() {
  if (!passed_) {
    passed_ = reap();
    if (!*passed_) write_diagnostic("web process sandbox cannot be made here; the page runs without it");
  }
  return *passed_;
}

}  // namespace velaro
