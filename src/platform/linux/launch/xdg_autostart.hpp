#pragma once
// Start at login the freedesktop way: a desktop entry in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart) that runs this executable.
// An installed program (its name, looked up in PATH, finds this very file) is
// run by its name, so that an upgrade in place keeps the entry right; any
// other copy by its absolute path.

#include <filesystem>
#include <optional>

#include "shell/autostart_registrar.hpp"

namespace velaro {

// What the check at start found and did.
enum class AutostartCheck {
  off,  // no entry, or one the user turned off
  starts_this_program,
  rewritten,         // the entry named a copy of this program that is gone or moved; it now starts this one
  stale,             // so, and it could not be rewritten
  left_to_the_user,  // the entry runs a command of the user's own (a wrapper, another copy): kept as it is
};

class XdgAutostart final : public AutostartRegistrar {
 public:
  XdgAutostart(std::filesystem::path autostart_folder, std::filesystem::path executable);

  // Registered: the entry exists, is neither hidden nor disabled, and its
  // command would start this program.
  Result<bool> is_registered() override;
  Status register_program() override;
  Status unregister_program() override;

  // At each start: an entry that is on but names a copy of this program that
  // is gone (the build folder moved, the program was removed from PATH) is
  // pointed at this program, its other keys and the command's arguments kept.
  // Any other command (a wrapper, another copy that is still there) is the
  // user's choice and is left alone.
  AutostartCheck check_at_start();

  const std::filesystem::path& entry_path() const { return entry_; }

 private:
  struct EntryState {
    bool enabled = false;
    bool starts_this_program = false;
    bool repoint = false;  // it starts nothing, or a copy of this program that is gone
  };
  // None when there is no entry; a failure when it cannot be read.
  Result<std::optional<EntryState>> read_entry() const;
  // The entry's command word replaced by this program, all else kept.
  Status repoint_entry();

  std::filesystem::path folder_;
  std::filesystem::path entry_;
  std::filesystem::path executable_;
};

// The command an entry runs for `executable`, before the key file's quoting:
// the bare file name when PATH finds this same file by it, else the absolute path.
std::string autostart_command(const std::filesystem::path& executable);

}  // namespace velaro
