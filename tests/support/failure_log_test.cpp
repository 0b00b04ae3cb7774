// A best-effort step that fails is told once for each way it fails: the log
// shows the failure without filling up when the same step fails at every
// click or every poll.
#include "support/failure_log.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velaro {
namespace {

// A log whose lines are kept here, in the order written.
struct KeptLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  FailureLog log{[this](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  }};
};

TEST(FailureLog, EachStepIsToldOnceForEachWayItFails) {
  const struct {
    const char* step;
    const char* error;
  } reports[] = {
      {"window place not saved", "failed to write settings"},
      {"window place not saved", "failed to write settings"},
      {"widget not hidden", "widget window missing"},
      {"window place not saved", "failed to create settings directory"},
      {"widget not hidden", "widget window missing"},
      {"widget not shown", "widget window missing"},
      {"window place not saved", "failed to write settings"},
  };
  KeptLines kept;
  for (const auto& report : reports) kept.log.report(report.step, report.error);
  EXPECT_EQ(kept.lines, (std::vector<std::string>{
                            "window place not saved: failed to write settings",
                            "widget not hidden: widget window missing",
                            "window place not saved: failed to create settings directory",
                            "widget not shown: widget window missing",
                        }));
}

TEST(FailureLog, OnlyAFailedOutcomeIsTold) {
  KeptLines kept;
  log_if_failed("widget not focused", done(), kept.log);
  EXPECT_TRUE(kept.lines.empty());
  log_if_failed("widget not focused", Status(fail("widget window missing")), kept.log);
  EXPECT_EQ(kept.lines, std::vector<std::string>{"widget not focused: widget window missing"});
}

// Steps fail on the event loop, the workers and the blocking pool alike.
TEST(FailureLog, AFailureFromManyThreadsAtOnceIsToldOnce) {
  KeptLines kept;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&kept] {
      for (int i = 0; i < 1000; ++i) kept.log.report("event not delivered to the page", "no page");
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(kept.lines, std::vector<std::string>{"event not delivered to the page: no page"});
}

}  // namespace
}  // namespace velaro
