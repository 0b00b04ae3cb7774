/*
 * Drops failure lines already reported, using a set of those seen.
 */
#include "support/failure_log.hpp"

#include "support/diagnostics.hpp"

namespace velaro {

void FailureLog::report(std::string_view step, std::string_view error) {
  std::string line = std::string(step) + ": " + std::string(error);
  {
    // Guards only the set; the write happens after unlocking.
    std::lock_guard lock(mutex_);
    if (!told_.insert(line).second) return;
  }
  write_line_(line);
}

FailureLog& failure_log() {
  static FailureLog log(write_diagnostic);
  return log;
}

}  // namespace velaro
