#pragma once
// Steps the program goes on without when they fail (a window placed again, a
// file kept for the next start, an undo after a failed change, an answer to
// another launch) still tell of a failure: one line on standard error the
// first time a step fails in a given way, so that a failure repeated at every
// click or every poll does not flood the log. The line holds only the step's
// name and the failure's message text, both fixed English texts, never a key.

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.hpp"

namespace velaro {

class FailureLog {
 public:
  using WriteLine = std::function<void(std::string_view line)>;
  explicit FailureLog(WriteLine write_line) : write_line_(std::move(write_line)) {}

  // Writes "<step>: <error>" unless this step has failed with this error
  // before. Safe from any thread.
  void report(std::string_view step, std::string_view error);

 private:
  WriteLine write_line_;
  std::mutex mutex_;
  std::set<std::string, std::less<>> told_;
};

// The program's own, writing on standard error.
FailureLog& failure_log();

inline void log_failure(std::string_view step, std::string_view error) { failure_log().report(step, error); }

// The outcome of a best-effort step: nothing when it went well, else told.
template <class T>
void log_if_failed(std::string_view step, const Result<T>& outcome, FailureLog& log = failure_log()) {
  if (!outcome) log.report(step, outcome.error());
}

}  // namespace velaro
