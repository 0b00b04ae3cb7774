/*
 * Writes text and newline in one fwrite, so lines from different threads stay whole.
 */
#include "support/diagnostics.hpp"

#include <cstdio>
#include <string>

namespace velaro {

void write_diagnostic(std::string_view line) {
  const std::string text = std::string(line) + '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace velaro
