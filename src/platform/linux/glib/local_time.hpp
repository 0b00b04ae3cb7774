#pragma once
// The machine's own distance from UTC now, for a reading's clock time.

#include <chrono>

namespace velaro {

std::chrono::minutes local_utc_offset();

}  // namespace velaro
