// Start at login on a real autostart folder: which command the entry runs,
// whether the tray may show it as on, and what the check at each start does
// to an entry that would no longer start this program; and which program a
// running copy is, once the package manager has replaced its file.
#include "platform/linux/launch/xdg_autostart.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/launch/running_program.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// The file name that make_program gives its files, and the bare command a test expects in Exec
// when PATH leads to the program under test.
constexpr const char* program_name = "velaro-balance-float";

// PATH as a test wants it, put back afterwards.
class ScopedPath {
 public:
  // The old value is copied before setenv runs, because the pointer from getenv may stop being
  // valid once the variable changes. When PATH was not set, before_ stays empty, which is kept
  // apart from a PATH set to the empty string.
  explicit ScopedPath(const std::string& path) {
    if (const char* before = std::getenv("PATH")) before_ = before;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() {
    if (before_) {
      ::setenv("PATH", before_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  // A copy would put PATH back a second time, possibly while another value is meant to be in
  // force.
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> before_;
};

// Makes a file that a PATH search can take for the program: write_text leaves an ordinary file, so
// chmod has to add the execute bits. Missing parent folders are created, so callers may pass
// nested ones.
std::filesystem::path make_program(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto file = folder / program_name;
  write_text(file, "#!/bin/sh\n");
  ::chmod(file.c_str(), 0755);
  return file;
}

// A small real program running from a file of ours, ended when the test ends.
class RunningCopy {
 public:
  // A real binary is copied because a script would make the exe link in /proc point at its
  // interpreter instead of at this file. The strings are named locals since argv needs writable
  // pointers that stay valid until posix_spawn returns. The sixty seconds bound the child's life
  // should the destructor not run.
  explicit RunningCopy(const std::filesystem::path& file) {
    std::filesystem::copy_file("/bin/sleep", file, std::filesystem::copy_options::overwrite_existing);
    std::string program = file.string();
    std::string seconds = "60";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    char* envp[] = {nullptr};
    // posix_spawn returns once the child runs the new program.
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp) != 0) pid_ = -1;
  }
  ~RunningCopy() {
    // The guard matters beyond tidiness: kill with -1 would signal each process this user may
    // signal, and with 0 the test's own process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Two objects with one pid would kill and reap it twice, and after the first reap the number may
  // belong to another process.
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;

  bool started() const { return pid_ > 0; }
  // Readable only while the child runs, so a test must keep the RunningCopy in scope until it has
  // read the link, and check started() first: with -1 the path names no process.
  std::filesystem::path exe_link() const { return "/proc/" + std::to_string(pid_) + "/exe"; }

 private:
  pid_t pid_ = -1;
};

// What the package manager does to a program it upgrades: the new file is
// written beside the old one and renamed over it, so the running copy keeps
// the old file, now without a name.
void replace_as_an_upgrade_does(const std::filesystem::path& file) {
  // The new file lies in the same folder, so the rename stays within one file system and swaps the
  // name in one step. copy_file has no overwrite option here and throws if a leftover of this name
  // exists; the rename takes it away again, so the function can be called repeatedly.
  const auto incoming = file.string() + ".dpkg-new";
  std::filesystem::copy_file("/bin/sleep", incoming);
  std::filesystem::rename(incoming, file);
}

// Extra lines follow Exec in the same group and must bring their own line end, as in
// "Hidden=true\n".
std::string entry_with(const std::string& exec, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=Velaro Balance Float\nExec=" + exec + "\n" + extra;
}

// The Exec line of the entry file.
std::string exec_line(const std::filesystem::path& entry) {
  const std::string text = read_text(entry);
  // The leading line break ties the match to the start of a line, so a TryExec line is not taken
  // for Exec. In "A\nExec=x\n" the match is at 1 and the next line break at 8, so 8 - 1 - 1 = 6
  // characters are returned: "Exec=x". Without a final line break the length becomes huge and
  // substr stops at the end of the text.
  const auto start = text.find("\nExec=");
  if (start == std::string::npos) return {};
  return text.substr(start + 1, text.find('\n', start + 1) - start - 1);
}

// The bare name is right only if PATH reaches this very file first. A file of the same name
// earlier in PATH would be started at login instead, so the third case expects the full path
// although the program's own folder is in PATH too.
TEST(XdgAutostart, InstalledProgramIsRunByItsNameAnyOtherCopyByItsPath) {
  TempFolder home;
  const auto installed = make_program(home / "bin");
  const auto build_copy = make_program(home / "build");
  // The returned path is not needed: this copy matters only through its folder, which the third
  // case puts first in PATH.
  make_program(home / "other-bin");
  struct Case {
    const char* what;
    std::filesystem::path executable;
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"installed: PATH finds this very file", installed, (home / "bin").string() + ":/usr/bin", program_name},
      {"a build folder copy, not in PATH", build_copy, (home / "bin").string() + ":/usr/bin", build_copy.string()},
      {"PATH finds another file of that name first", installed,
       (home / "other-bin").string() + ":" + (home / "bin").string(), installed.string()},
      {"no PATH entry finds it", installed, "/usr/bin", installed.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedPath path(c.path);
    EXPECT_EQ(autostart_command(c.executable), c.expected);
  }
}

TEST(XdgAutostart, TheCheckAtStartKeepsRightEntriesAndRewritesStaleOnes) {
  TempFolder home;
  // The folder name holds a space, a dollar sign and double quotes, so an Exec line written
  // without proper quoting would not match the expected text.
  const auto program = make_program(home / "opt" / "velaro $weird \"name\"");
  const auto other = make_program(home / "somebody-else");
  // Nothing is created here. The path ends in the program's own name but leads nowhere, which is
  // what makes an entry stale; the file in other has the same name but exists, so an entry for it
  // is left to the user.
  const auto gone = home / "moved-build" / program_name;
  struct Case {
    const char* what;
    std::optional<std::string> entry;  // none: no entry file
    bool program_in_path;
    AutostartCheck expected;
    bool registered_before;
    bool registered_after;
    bool entry_unchanged;
  };
  // The weird folder name needs the Exec quoting: `$`, `"` and `\` are escaped.
  const std::string quoted_program_exec = [&] {
    // The file needs two layers of escaping: the quoted argument wants a backslash before the
    // dollar sign, and the entry's string value wants that backslash doubled. A folder named "a$b"
    // is therefore written with two backslashes before the dollar sign.
    std::string quoted = "\"";
    for (char ch : program.string()) {
      if (ch == '"' || ch == '$' || ch == '`' || ch == '\\') quoted += "\\\\";
      quoted += ch;
    }
    return quoted + "\"";
  }();
  // Turned off wins over stale: the two rows with a switched-off entry name the missing copy as
  // well, yet expect off and an untouched file. A row that expects rewritten also expects the
  // entry to count as registered afterwards, but not before.
  const Case cases[] = {
      {"no entry", std::nullopt, false, AutostartCheck::off, false, false, true},
      {"its absolute path", entry_with(quoted_program_exec), false, AutostartCheck::starts_this_program, true, true,
       true},
      {"its name, found in PATH", entry_with(program_name), true, AutostartCheck::starts_this_program, true, true,
       true},
      {"its name, not in PATH", entry_with(program_name), false, AutostartCheck::rewritten, false, true, false},
      {"a build folder that moved", entry_with("\"" + gone.string() + "\""), false, AutostartCheck::rewritten, false,
       true, false},
      {"another program", entry_with("\"" + other.string() + "\" --flag"), false, AutostartCheck::left_to_the_user,
       false, false, true},
      {"stale but turned off", entry_with("\"" + gone.string() + "\"", "X-GNOME-Autostart-enabled=false\n"), false,
       AutostartCheck::off, false, false, true},
      {"stale but hidden", entry_with("\"" + gone.string() + "\"", "Hidden=true\n"), false, AutostartCheck::off, false,
       false, true},
      {"no Exec at all", "[Desktop Entry]\nType=Application\nName=Velaro Balance Float\n", false,
       AutostartCheck::rewritten, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder config;
    // Both choices keep /usr/bin, so the rows count on no file of the program's name being there.
    // One would turn "its name, not in PATH" into an entry for another existing copy.
    ScopedPath path(c.program_in_path ? program.parent_path().string() + ":/usr/bin" : "/usr/bin");
    XdgAutostart autostart(config / "autostart", program);
    // Without an entry the autostart folder is not created either, so the first row also shows
    // that a missing folder reads as off and not as an error.
    if (c.entry) {
      std::filesystem::create_directories(config / "autostart");
      write_text(autostart.entry_path(), *c.entry);
    }
    const std::string before = c.entry ? read_text(autostart.entry_path()) : "";

    // Asked before check_at_start, which may rewrite the file and so change the answer.
    const auto registered_before = autostart.is_registered();
    ASSERT_TRUE(registered_before) << registered_before.error();
    EXPECT_EQ(*registered_before, c.registered_before);
    EXPECT_EQ(autostart.check_at_start(), c.expected);
    const auto registered_after = autostart.is_registered();
    ASSERT_TRUE(registered_after) << registered_after.error();
    EXPECT_EQ(*registered_after, c.registered_after);
    // The check must not create an entry for a user who has none; otherwise each start would
    // switch the feature on by itself.
    if (!c.entry) {
      EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
    } else if (c.entry_unchanged) {
      EXPECT_EQ(read_text(autostart.entry_path()), before);
    } else {
      EXPECT_EQ(exec_line(autostart.entry_path()),
                "Exec=" + (c.program_in_path ? std::string(program_name) : quoted_program_exec));
    }
  }
}

// The user may have edited the entry: a wrapper command, a delay, arguments,
// translated names. The check repoints only an entry whose command names a
// copy of this program that is no longer there, and keeps the rest of it.
TEST(XdgAutostart, TheCheckAtStartRepointsOnlyAGoneCopyAndKeepsTheRestOfTheEntry) {
  TempFolder home;
  const auto program = make_program(home / "build");
  // A second existing copy under the same name. With its folder in PATH, the bare name starts that
  // copy and not program, so the entry is somebody's choice and stays.
  const auto installed = make_program(home / "bin");
  const auto gone = home / "moved-build" / program_name;
  const std::string program_exec = "\"" + program.string() + "\"";
  // Surrounds Exec with things a rewrite could lose: a comment and a blank line before the group,
  // a translated name, and a key after Exec. The argument may hold several lines, which is how one
  // case adds TryExec.
  const auto entry = [](const std::string& exec_and_more) {
    return "# Edited by hand\n\n[Desktop Entry]\nType=Application\nName=Velaro Balance Float\nName[de]=Velaro "
           "Guthaben\nExec=" +
           exec_and_more + "\nX-GNOME-Autostart-Delay=10\n";
  };
  struct Case {
    const char* what;
    std::string entry;
    bool installed_in_path;
    AutostartCheck expected;
    std::optional<std::string> entry_after;  // none: left as it was
  };
  // Only the command word is replaced: the arguments "--hide %U" follow the new path unchanged.
  // TryExec has to move along with Exec, since a desktop may ignore an entry whose TryExec names a
  // missing file; its value is a plain path and takes no quotes. The wrapper's command word is sh,
  // so the program's name inside its argument does not count.
  const Case cases[] = {
      {"a wrapper that starts it later", entry("sh -c \"sleep 5; velaro-balance-float\""), false,
       AutostartCheck::left_to_the_user, std::nullopt},
      {"its name, found in PATH as another copy", entry(program_name), true, AutostartCheck::left_to_the_user,
       std::nullopt},
      {"its name, found nowhere", entry(program_name), false, AutostartCheck::rewritten, entry(program_exec)},
      {"a moved copy, with arguments", entry("\"" + gone.string() + "\" --hide %U"), false, AutostartCheck::rewritten,
       entry(program_exec + " --hide %U")},
      {"a moved copy, also named by TryExec", entry(gone.string() + " --hide\nTryExec=" + gone.string()), false,
       AutostartCheck::rewritten, entry(program_exec + " --hide\nTryExec=" + program.string())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder config;
    ScopedPath path(c.installed_in_path ? installed.parent_path().string() + ":/usr/bin" : "/usr/bin");
    XdgAutostart autostart(config / "autostart", program);
    std::filesystem::create_directories(config / "autostart");
    write_text(autostart.entry_path(), c.entry);

    EXPECT_EQ(autostart.check_at_start(), c.expected);
    // The whole text is compared, not just Exec, so a lost comment or a reordered key fails too.
    EXPECT_EQ(read_text(autostart.entry_path()), c.entry_after.value_or(c.entry));
    const auto registered = autostart.is_registered();
    ASSERT_TRUE(registered) << registered.error();
    // In this table an entry belongs to this program exactly when the check has repointed it; the
    // entries left alone start something else.
    EXPECT_EQ(*registered, c.entry_after.has_value());
  }
}

TEST(XdgAutostart, RegisteringWritesAnEntryThatStartsThisProgramAndUnregisteringRemovesIt) {
  TempFolder home;
  const auto program = make_program(home / "bin");
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "a copy outside PATH");
    TempFolder config;
    ScopedPath path(installed ? (home / "bin").string() : "/usr/bin");
    XdgAutostart autostart(config / "autostart", program);
    // The autostart folder does not exist yet, so registering has to create it as well as the
    // entry.
    ASSERT_TRUE(autostart.register_program());
    EXPECT_EQ(exec_line(autostart.entry_path()),
              "Exec=" + (installed ? std::string(program_name) : "\"" + program.string() + "\""));
    const auto registered = autostart.is_registered();
    ASSERT_TRUE(registered);
    EXPECT_TRUE(*registered);
    EXPECT_EQ(autostart.check_at_start(), AutostartCheck::starts_this_program);
    ASSERT_TRUE(autostart.unregister_program());
    EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
    // With the entry gone the answer must be a plain no, not an error.
    const auto after = autostart.is_registered();
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
  }
}

TEST(RunningProgramPath, TheProgramsPathHoldsWhenItsFileIsReplacedOrRemoved) {
  enum class After { nothing, upgrade, removal };
  struct Case {
    const char* what;
    const char* name;
    After after;
  };
  // The kernel appends " (deleted)" to the link of a program whose file went;
  // a name that itself ends so must come through whole.
  const Case cases[] = {
      {"untouched", program_name, After::nothing},
      {"replaced by an upgrade", program_name, After::upgrade},
      {"removed", program_name, After::removal},
      {"named like a deleted file, untouched", "velaro (deleted)", After::nothing},
      {"named like a deleted file, replaced", "velaro (deleted)", After::upgrade},
  };
  // Each case has its own folder, so a file left by an earlier one cannot be taken for the
  // program.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const auto file = folder / c.name;
    RunningCopy copy(file);
    ASSERT_TRUE(copy.started());
    if (c.after == After::upgrade) replace_as_an_upgrade_does(file);
    if (c.after == After::removal) std::filesystem::remove(file);
    // The file's fate decides how the link reads, not the name alone. Untouched, "velaro
    // (deleted)" is the true name and nothing may be cut. Once replaced, the link ends in "velaro
    // (deleted) (deleted)" and exactly one suffix has to go.
    EXPECT_EQ(running_program_path(copy.exe_link()), std::optional(file));
  }
  // A link that cannot be read gives no path at all, so callers must test the result before using
  // it.
  EXPECT_EQ(running_program_path("/proc/self/no-such-link"), std::nullopt);
}

// The menu item must still show the entry as on, and turn it off, after an
// upgrade under the running widget; and an entry written then must start the
// program at the next login.
TEST(XdgAutostart, StartAtLoginStaysRightAfterAnUpgradeUnderTheRunningCopy) {
  TempFolder home;
  // Shared by both passes, so each pass has to end with the entry and the program file removed.
  TempFolder config;
  const auto installed = home / "bin" / program_name;
  std::filesystem::create_directories(installed.parent_path());
  for (const bool in_path : {true, false}) {
    SCOPED_TRACE(in_path ? "installed in PATH" : "a copy outside PATH");
    ScopedPath path(in_path ? installed.parent_path().string() + ":/usr/bin" : "/usr/bin");
    RunningCopy copy(installed);
    ASSERT_TRUE(copy.started());
    XdgAutostart before_upgrade(config / "autostart", *running_program_path(copy.exe_link()));
    ASSERT_TRUE(before_upgrade.register_program());

    replace_as_an_upgrade_does(installed);
    // Read again after the rename, when the link carries the kernel's suffix. Left in place, that
    // suffix would make the path name no file, and the entry would look like another program's.
    const auto executable = running_program_path(copy.exe_link());
    ASSERT_TRUE(executable);
    XdgAutostart autostart(config / "autostart", *executable);
    const auto registered = autostart.is_registered();
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_TRUE(*registered) << "the entry started by the old file no longer counts as this program's";
    EXPECT_EQ(autostart.check_at_start(), AutostartCheck::starts_this_program);
    // Turning off and on again makes the Exec line checked below one written after the upgrade;
    // the earlier entry came from before_upgrade.
    ASSERT_TRUE(autostart.unregister_program());
    ASSERT_TRUE(autostart.register_program());
    EXPECT_EQ(exec_line(autostart.entry_path()),
              "Exec=" + (in_path ? std::string(program_name) : "\"" + installed.string() + "\""));
    ASSERT_TRUE(autostart.unregister_program());
    std::filesystem::remove(installed);
  }
}

}  // namespace
}  // namespace velaro
