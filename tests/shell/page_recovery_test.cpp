#include "shell/page_recovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velaro {
namespace {

using namespace std::chrono_literals;

struct End {
  std::chrono::seconds at;    // since the first start
  std::chrono::seconds wait;  // before the page loads again
  bool told = false;
};

struct Case {
  std::string name;
  std::vector<End> ends;
};

class PageRecoveryCases : public ::testing::TestWithParam<Case> {};

TEST_P(PageRecoveryCases, WaitsOnlyWhenThePageKeepsEnding) {
  PageRecovery recovery;
  const auto start = PageRecovery::Clock::time_point{} + 1000h;
  for (const End& end : GetParam().ends) {
    const auto decision = recovery.after_end(start + end.at);
    EXPECT_EQ(decision.wait, std::chrono::milliseconds(end.wait)) << "the end at " << end.at.count() << " s";
    EXPECT_EQ(decision.tell, end.told) << "the end at " << end.at.count() << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PageRecoveryCases,
    ::testing::Values(
        Case{"one_end_loads_again_at_once", {{0s, 0s}}},
        Case{"two_ends_in_a_minute_load_again_at_once", {{0s, 0s}, {5s, 0s}}},
        Case{"the_third_end_in_a_minute_waits_and_says_so", {{0s, 0s}, {1s, 0s}, {2s, 30s, true}}},
        Case{"ends_a_minute_apart_never_wait", {{0s, 0s}, {60s, 0s}, {120s, 0s}, {180s, 0s}}},
        // After a wait the count starts afresh; the next wait of the same
        // streak is twice as long, and is not said again.
        Case{
            "a_loop_waits_longer_each_time",
            {{0s, 0s}, {1s, 0s}, {2s, 30s, true}, {33s, 0s}, {34s, 0s}, {35s, 60s}, {96s, 0s}, {97s, 0s}, {98s, 120s}}},
        // A page that dies soon after every load: it comes back at 32, 102,
        // 232, 482 and 972 s, and each time stayed up only seconds, however
        // long the wait before it was.
        Case{"the_wait_stops_growing",
             {{0s, 0s},
              {1s, 0s},
              {2s, 30s, true},
              {40s, 0s},
              {41s, 0s},
              {42s, 60s},
              {110s, 0s},
              {111s, 0s},
              {112s, 120s},
              {240s, 0s},
              {241s, 0s},
              {242s, 240s},
              {490s, 0s},
              {491s, 0s},
              {492s, 480s},
              {980s, 0s},
              {981s, 0s},
              {982s, 480s}}},
        // A page that stayed up long enough starts the next streak with the
        // first wait; the message was said once for the whole run.
        Case{"a_recovered_page_starts_with_the_first_wait",
             {{0s, 0s},
              {1s, 0s},
              {2s, 30s, true},
              {33s, 0s},
              {34s, 0s},
              {35s, 60s},
              {1000s, 0s},
              {1001s, 0s},
              {1002s, 30s}}}),
    [](const auto& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace velaro
