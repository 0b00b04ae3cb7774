#pragma once
// Whether WebKit's web-process sandbox can be made here. WebKit refuses to
// start a web process whose sandbox cannot be made (no user namespaces, as in
// many containers), and without a web process the page never shows; so the
// sandbox is asked for only where a trial one, made by the bubblewrap WebKit
// runs, starts.

#include <glib.h>

#include <optional>
#include <string>

namespace velaro {

// The bubblewrap WebKit runs.
inline constexpr const char* system_bubblewrap = "/usr/bin/bwrap";

class WebSandboxTrial {
 public:
  // Starts `bubblewrap` with the trial's sandbox; it runs while the caller
  // goes on (tens of milliseconds).
  explicit WebSandboxTrial(const std::string& bubblewrap = system_bubblewrap);
  ~WebSandboxTrial();

  WebSandboxTrial(const WebSandboxTrial&) = delete;
  WebSandboxTrial& operator=(const WebSandboxTrial&) = delete;

  // Waits for the trial's end the first time; the same answer after. When
  // the sandbox cannot be made, says so in one line on standard error.
  bool passed();

 private:
  // Waits for the child's end; whether it made its sandbox.
  bool reap();

  GPid child_ = 0;
  std::optional<bool> passed_;
};

}  // namespace velaro
