#pragma once
// How long a service answer asks not to be asked again: the Retry-After
// header of a rate-limit or an unavailable answer, given as a count of
// seconds or as an HTTP date.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/time.hpp"

namespace velaro {

// A longer wait is taken as this long: a server's slip must not silence the
// widget for weeks.
inline constexpr std::chrono::hours longest_retry_after{24};

// Whether an answer of this status may ask for a wait (too many requests,
// service unavailable).
bool status_may_ask_for_wait(std::uint16_t http_status);

// The wait a Retry-After value asks for, counted from `now` and rounded up
// to whole seconds: zero for a date gone by, at most the longest wait. None
// for a value that is neither delta-seconds nor an HTTP date (IMF-fixdate or
// one of the two obsolete forms every recipient must still read).
std::optional<std::chrono::seconds> retry_after_wait(std::string_view value, WallTime now);

}  // namespace velaro
