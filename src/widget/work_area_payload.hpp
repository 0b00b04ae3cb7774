#pragma once
// The monitor's work area as the page sees it, sent with an expand request so
// that the card stays clear of the system bars.

#include <optional>

#include <nlohmann/json.hpp>

#include "support/result.hpp"
#include "widget/geometry_types.hpp"

namespace velaro {

using WorkAreaPoint = PhysicalPosition;
using WorkAreaSize = PhysicalSize;

struct WorkAreaPayload {
  WorkAreaPoint position;
  WorkAreaSize size;

  ScreenArea area() const { return {position, size}; }

  bool operator==(const WorkAreaPayload&) const = default;
};

// Reads {"position": {"x", "y"}, "size": {"width", "height"}}; each object may
// also be an array of its values in that key order. Every key is required and
// every number must be a whole number in range (x, y signed 32-bit; width,
// height unsigned 32-bit); other keys are ignored. null means no payload (a
// missing `workArea` argument means the same; the caller passes null for it).
// Failure: a short text naming the offending field.
Result<std::optional<WorkAreaPayload>> read_work_area_payload(const nlohmann::json& value);

}  // namespace velaro
