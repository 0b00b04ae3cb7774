#pragma once
// Files compiled into the program (the root certificates, the page).

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

namespace velaro::embedded {

struct EmbeddedFile {
  const char* path;
  const unsigned char* data;
  std::size_t size;

  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

// The file of `files` at `path`; none when no file has that path.
inline const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> files, std::string_view path) {
  const auto path_of = [](const EmbeddedFile& file) { return std::string_view(file.path); };
  const auto found = std::ranges::find(files, path, path_of);
  return found == files.end() ? nullptr : &*found;
}

// The roots that server certificates are checked against (one PEM bundle).
extern const EmbeddedFile root_certificates[];
extern const std::size_t root_certificates_count;

}  // namespace velaro::embedded
