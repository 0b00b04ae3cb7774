#pragma once
// Window positions are 32-bit signed; the platform reports sizes unsigned and
// they are taken as signed. Sums are formed exactly and a position that would
// leave the 32-bit range is held at its end instead of wrapping around.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velaro {

inline std::int64_t as_signed(std::uint32_t size) { return static_cast<std::int32_t>(size); }

inline std::int32_t held_in_range(std::int64_t value) {
  constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(value, lowest, highest));
}

}  // namespace velaro
