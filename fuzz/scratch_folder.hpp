#pragma once
// One throw-away folder per fuzzing process, in memory (/dev/shm) where the
// machine has it: the settings writer syncs every file, which costs nothing
// there and milliseconds on a disk. Removed when the process ends normally.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"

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

// Plain system calls rather than file streams: a stream allocates an 8 KiB
// buffer for every file it opens, and under the sanitizers that allocation
// cost more than the rest of a small input's work. A file the harness cannot
// write or read is its own fault, not the program's: it stops at once.
inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  require(file >= 0, "the harness can write its scratch files", path.string());
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(file, bytes.data() + done, bytes.size() - done);
    require(wrote > 0 || errno == EINTR, "the harness can write its scratch files", path.string());
    if (wrote > 0) done += static_cast<std::size_t>(wrote);
  }
  ::close(file);
}

inline std::string read_bytes(const std::filesystem::path& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};  // a missing file reads as no bytes
  std::string bytes;
  struct stat status {};
  if (::fstat(file, &status) == 0) bytes.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(file, chunk, sizeof chunk);
    if (got == 0) break;
    require(got > 0 || errno == EINTR, "the harness can read its scratch files", path.string());
    if (got > 0) bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(file);
  return bytes;
}

}  // namespace velaro::fuzz
