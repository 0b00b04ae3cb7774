#pragma once
// Where the program a process runs lives on disk, read off its
// /proc/<pid>/exe link.

#include <filesystem>
#include <optional>

namespace velaro {

// The path of the program behind `exe_link` (/proc/self/exe for this
// process); none when the link cannot be read.
std::optional<std::filesystem::path> running_program_path(const std::filesystem::path& exe_link);

}  // namespace velaro
