#include "platform/linux/launch/running_program.hpp"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <system_error>

namespace velaro {

std::optional<std::filesystem::path> running_program_path(const std::filesystem::path& exe_link) {
  std::error_code error;
  const auto named = std::filesystem::read_symlink(exe_link, error);
  if (error) return std::nullopt;
  // The link's text names the running file while that file keeps its name
  // (a move is followed), and then a name ending as below is the file's own.
  struct stat running {};
  struct stat at_name {};
  if (stat(exe_link.c_str(), &running) == 0 && stat(named.c_str(), &at_name) == 0 && running.st_dev == at_name.st_dev &&
      running.st_ino == at_name.st_ino) {
    return named;
  }
  // Once the file has lost its name (an upgrade renamed a new file over it,
  // or it was removed) the kernel appends this to the path it had. The
  // program is still the one at that path: a new file there is its upgrade.
  constexpr std::string_view gone = " (deleted)";
  const std::string& text = named.native();
  if (text.ends_with(gone)) return std::filesystem::path(text.substr(0, text.size() - gone.size()));
  return named;
}

}  // namespace velaro
