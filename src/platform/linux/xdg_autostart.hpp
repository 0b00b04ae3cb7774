#pragma once
// Start at login the freedesktop way: a desktop entry in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart) that runs this executable.

#include <filesystem>

#include "shell/autostart_registrar.hpp"

namespace velaro {

class XdgAutostart final : public AutostartRegistrar {
 public:
  XdgAutostart(std::filesystem::path autostart_folder, std::filesystem::path executable);

  // Registered: the entry exists and is neither hidden nor disabled.
  Result<bool> is_registered() override;
  Status register_program() override;
  Status unregister_program() override;

  const std::filesystem::path& entry_path() const { return entry_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path entry_;
  std::filesystem::path executable_;
};

}  // namespace velaro
