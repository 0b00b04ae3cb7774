#pragma once
// One throw-away folder per fuzzing process, in memory (/dev/shm) where the
// machine has it: the settings writer syncs every file, which costs nothing
// there and milliseconds on a disk. Removed when the process ends normally.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velaro::fuzz {

inline const std::filesystem::path& scratch_folder() {
  // Never destroyed: the removal at exit still needs the name.
  static const std::filesystem::path* folder = [] {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "velaro-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch_folder(), ignored);
    });
    return new fs::path(pattern);
  }();
  return *folder;
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace velaro::fuzz
