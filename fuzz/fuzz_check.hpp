#pragma once
// What a fuzz target does when an input breaks a rule: say which rule, then
// abort, so libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace velaro::fuzz {

inline void require(bool holds, std::string_view rule, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "broken rule: %.*s%s%.*s\n", static_cast<int>(rule.size()), rule.data(),
               detail.empty() ? "" : ": ", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace velaro::fuzz
