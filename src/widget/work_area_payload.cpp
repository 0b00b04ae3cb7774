/*
 * Checks the page's JSON and turns it into a typed work area, from the outside in: a record is
 * split into its parts, then each part's numbers are checked and combined. The first failure ends
 * the reading and its text travels up unchanged, so a bad number in the position is reported
 * before one in the size.
 */
#include "widget/work_area_payload.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace velaro {
namespace {

using nlohmann::json;

// The members of one record, given either by key or by place in an array.
template <std::size_t N>
Result<std::array<const json*, N>> members(const json& value, std::string_view name,
                                           const std::array<const char*, N>& keys) {
  std::array<const json*, N> found{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      const auto it = value.find(keys[i]);
      if (it == value.end()) return fail("missing key " + std::string(name) + "." + keys[i]);
      // Points into `value`, which must outlive the result; nothing is copied.
      found[i] = &*it;
    }
    return found;
  }
  if (value.is_array()) {
    // The count must match exactly, because an extra array element has no key by which it could be
    // ignored.
    if (value.size() != N) {
      return fail(std::string(name) + " must hold " + std::to_string(N) + " values");
    }
    for (std::size_t i = 0; i < N; ++i) found[i] = &value[i];
    return found;
  }
  return fail(std::string(name) + " must be an object or an array");
}

template <class Int>
Result<Int> whole_number(const json& value, std::string_view name) {
  constexpr auto lowest = std::numeric_limits<Int>::min();
  constexpr auto highest = std::numeric_limits<Int>::max();
  // Built up front because a wrong type and a number out of range give the same text.
  const Failure out_of_range = fail(std::string(name) + " must be a whole number from " + std::to_string(lowest) +
                                    " to " + std::to_string(highest));
  // Tested before the signed case because is_number_integer also holds for unsigned values:
  // 18446744073709551615 read as a signed 64-bit number would become -1 and pass the range check
  // for x.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(highest)) return out_of_range;
    return static_cast<Int>(number);
  }
  // Negative numbers arrive here. For width and height `lowest` is 0, so -1 is refused.
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < static_cast<std::int64_t>(lowest) || number > static_cast<std::int64_t>(highest)) {
      return out_of_range;
    }
    return static_cast<Int>(number);
  }
  // Reached by strings, booleans, null and numbers stored as floating point, so 10.0 is refused as
  // well.
  return out_of_range;
}

Result<WorkAreaPoint> read_point(const json& value) {
  const auto parts = members<2>(value, "workArea.position", {"x", "y"});
  if (!parts) return fail(parts.error());
  const auto x = whole_number<std::int32_t>(*(*parts)[0], "workArea.position.x");
  if (!x) return fail(x.error());
  const auto y = whole_number<std::int32_t>(*(*parts)[1], "workArea.position.y");
  if (!y) return fail(y.error());
  return WorkAreaPoint{*x, *y};
}

Result<WorkAreaSize> read_size(const json& value) {
  const auto parts = members<2>(value, "workArea.size", {"width", "height"});
  if (!parts) return fail(parts.error());
  const auto width = whole_number<std::uint32_t>(*(*parts)[0], "workArea.size.width");
  if (!width) return fail(width.error());
  const auto height = whole_number<std::uint32_t>(*(*parts)[1], "workArea.size.height");
  if (!height) return fail(height.error());
  return WorkAreaSize{*width, *height};
}

}  // namespace

Result<std::optional<WorkAreaPayload>> read_work_area_payload(const json& value) {
  // An empty optional is a success, which lets the caller tell "no payload" from a malformed one.
  if (value.is_null()) return std::optional<WorkAreaPayload>{};
  const auto parts = members<2>(value, "workArea", {"position", "size"});
  if (!parts) return fail(parts.error());
  const auto position = read_point(*(*parts)[0]);
  if (!position) return fail(position.error());
  const auto size = read_size(*(*parts)[1]);
  if (!size) return fail(size.error());
  return std::optional<WorkAreaPayload>{WorkAreaPayload{*position, *size}};
}

}  // namespace velaro
