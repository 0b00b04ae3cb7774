#pragma once
// Files compiled into the program (the root certificates, the page).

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

// The roots that server certificates are checked against (one PEM bundle).
extern const EmbeddedFile root_certificates[];
extern const std::size_t root_certificates_count;

}  // namespace velaro::embedded
