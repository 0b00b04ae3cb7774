/*
 * Builds the face one pixel row at a time: circle geometry gives each row's inset, and touching
 * rows of equal extent merge into one band.
 */
#include "widget/face_shape.hpp"

#include <algorithm>
#include <cmath>

namespace velaro {
namespace {

// How far a row's ends stand in from a rounded side of radius `radius`, for
// the pixel row whose centre lies `from_edge` pixels inside the top or bottom.
double inset_for_row(double radius, double from_edge) {
  if (from_edge >= radius) return 0.0;
  const double dy = radius - from_edge;
  // Half the circle's chord is taken from the radius. With radius 10 and a row centre 0.5 inside,
  // dy is 9.5, the half chord about 3.12 and the inset about 6.88.
  return radius - std::sqrt(std::max(0.0, radius * radius - dy * dy));
}

// Joins rows of equal extent into bands.
void add_row(std::vector<WidgetRect>& bands, std::int32_t y, std::int32_t left, std::int32_t right) {
  if (right <= left) return;
  const auto width = static_cast<std::uint32_t>(right - left);
  if (!bands.empty()) {
    WidgetRect& last = bands.back();
    // A band grows only if it ends exactly at y, so rows must come top to bottom.
    if (last.x == left && last.width == width && last.y + static_cast<std::int32_t>(last.height) == y) {
      ++last.height;
      return;
    }
  }
  bands.push_back({left, y, width, 1});
}

}  // namespace

std::vector<WidgetRect> face_shape(PhysicalSize window, const WidgetMetrics& metrics, double scale) {
  const auto margin = static_cast<std::int32_t>(metrics.margin);
  const auto width = static_cast<std::int32_t>(window.width);
  const auto height = static_cast<std::int32_t>(window.height);
  const std::int32_t face_width = width - 2 * margin;
  const std::int32_t face_height = height - 2 * margin;
  std::vector<WidgetRect> bands;
  // The sizes are signed so that a window smaller than its two margins goes negative and gives no
  // bands instead of wrapping round.
  if (face_width <= 0 || face_height <= 0) return bands;

  const bool orb = window.width <= metrics.orb_size + 2 && window.height <= metrics.orb_size + 2;
  // Half the shorter side turns a square face into a circle. The card's scaled radius is capped at
  // half of each side so that its corners cannot overlap.
  const double radius = orb ? std::min(face_width, face_height) / 2.0
                            : std::min({card_corner_radius * (std::isfinite(scale) && scale > 0 ? scale : 1.0),
                                        face_width / 2.0, face_height / 2.0});
  for (std::int32_t row = 0; row < face_height; ++row) {
    const double centre = row + 0.5;
    // Measuring from the nearer edge mirrors the face: at height 20, rows 0 and 19 both give 0.5.
    const double from_edge = std::min(centre, face_height - centre);
    const double inset = inset_for_row(radius, from_edge);
    const auto left = margin + static_cast<std::int32_t>(std::lround(inset));
    const auto right = margin + face_width - static_cast<std::int32_t>(std::lround(inset));
    add_row(bands, margin + row, left, right);
  }
  return bands;
}

}  // namespace velaro
