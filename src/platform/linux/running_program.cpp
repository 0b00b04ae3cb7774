/*
 * Reads where the given link points, one step only, and turns a failed read into no value.
 */
#include "platform/linux/running_program.hpp"

#include <system_error>

namespace velaro {

std::optional<std::filesystem::path> running_program_path(const std::filesystem::path& exe_link) {
  std::error_code error;
  auto path = std::filesystem::read_symlink(exe_link, error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace velaro
