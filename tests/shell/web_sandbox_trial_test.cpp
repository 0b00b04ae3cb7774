// The trial that decides whether the page's web process gets its sandbox,
// run against stand-ins for bubblewrap that refuse one part of the sandbox
// each, as the kernels and containers that refuse it do.
#include "platform/linux/page/web_sandbox_trial.hpp"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::TempFolder;
using testing::write_text;

// A bubblewrap that fails, as the real one does, when given `refused`, and
// otherwise makes its sandbox.
std::string bubblewrap_refusing(const TempFolder& folder, const std::string& refused) {
  const auto file = folder / ("bwrap-refusing" + refused);
  write_text(file, "#!/bin/sh\nfor word; do\n  if [ \"$word\" = \"" + refused +
                       "\" ]; then echo \"bwrap: $word: Operation not permitted\" >&2; exit 1; fi\ndone\n");
  ::chmod(file.c_str(), 0755);
  return file.string();
}

TEST(WebSandboxTrial, TheSandboxIsUsedOnlyWhereEveryMountTheWebProcessNeedsCanBeMade) {
  TempFolder folder;
  struct Case {
    const char* what;
    std::string bubblewrap;
    bool passed;
  };
  const Case cases[] = {
      {"a bubblewrap that makes everything", bubblewrap_refusing(folder, "--nothing"), true},
      {"no user namespaces", bubblewrap_refusing(folder, "--unshare-all"), false},
      {"a container that refuses to mount /proc", bubblewrap_refusing(folder, "--proc"), false},
      {"no /dev of its own", bubblewrap_refusing(folder, "--dev"), false},
      {"no bubblewrap installed", (folder / "no-such-bwrap").string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStderr();
    WebSandboxTrial trial(c.bubblewrap);
    EXPECT_EQ(trial.passed(), c.passed);
    EXPECT_EQ(trial.passed(), c.passed) << "asked again";
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (c.passed) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_TRUE(!said.empty() && said.find('\n') == said.size() - 1) << "one line on standard error: " << said;
    }
  }
}

}  // namespace
}  // namespace velaro
