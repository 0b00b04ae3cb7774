/*
 * The bands that face_shape returns are checked against the ideal circle or rounded square in two
 * ways. Chosen pixels go through covers to pin the outline at its edges and corners, and area
 * compares the total size with the exact formula. Window size alone separates the orb row from the
 * card row at scale 1.
 */
#include "widget/face_shape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velaro {
namespace {

bool covers(const std::vector<WidgetRect>& bands, std::int32_t x, std::int32_t y) {
  for (const auto& band : bands) {
    // Far edges are exclusive: a band at x 4 with width 80 covers 4 to 83. The casts keep the sums
    // signed.
    if (x >= band.x && x < band.x + static_cast<std::int32_t>(band.width) && y >= band.y &&
        y < band.y + static_cast<std::int32_t>(band.height)) {
      return true;
    }
  }
  return false;
}

// Overlapping bands count twice here, so an overlap raises the sum although covers would not
// notice it.
double area(const std::vector<WidgetRect>& bands) {
  double sum = 0;
  for (const auto& band : bands) sum += double(band.width) * band.height;
  return sum;
}

TEST(FaceShape, OrbIsACircleAndTheCardARoundedSquare) {
  struct Case {
    const char* label;
    PhysicalSize window;
    double scale;
    struct Pixel {
      std::int32_t x, y;
      bool inside;
    };
    std::vector<Pixel> pixels;
    double expected_area;
  };
  const double pi = std::numbers::pi;
  // The square loses what four quarter circles of radius 38 leave uncovered: 102400 - 1239.5 is
  // about 101160.5.
  const double card_area = 320.0 * 320 - (4 - pi) * 38 * 38;
  const Case cases[] = {
      {"orb",
       {88, 88},
       1.0,
       {{44, 44, true},
        {4, 44, true},
        {83, 44, true},
        {44, 4, true},
        {3, 44, false},
        {4, 4, false},
        {10, 10, false},
        {0, 0, false},
        {87, 87, false}},
       pi * 40 * 40},
      {"card",
       {328, 328},
       1.0,
       {{164, 164, true},
        {4, 164, true},
        {42, 4, true},
        {4, 42, true},
        {4, 4, false},
        {12, 12, false},
        {323, 323, false},
        {3, 164, false},
        {324, 164, false}},
       card_area},
      {"orb at scale 2",
       {176, 176},
       2.0,
       {{88, 88, true}, {8, 88, true}, {7, 88, false}, {20, 20, false}},
       pi * 80 * 80},
  };
  for (const auto& c : cases) {
    const auto bands = face_shape(c.window, widget_metrics(c.scale), c.scale);
    for (const auto& pixel : c.pixels) {
      EXPECT_EQ(covers(bands, pixel.x, pixel.y), pixel.inside) << c.label << " at " << pixel.x << "," << pixel.y;
    }
    // Within a pixel per row of the true figure.
    EXPECT_NEAR(area(bands), c.expected_area, c.window.height * 1.0) << c.label;
  }
}

TEST(FaceShape, AWindowNoLargerThanItsMarginsHasNoFace) {
  // Two margins of 4 use up all 8 pixels; at size 0 they exceed the window, which must not wrap to
  // a huge face.
  EXPECT_TRUE(face_shape({8, 8}, widget_metrics(1.0), 1.0).empty());
  EXPECT_TRUE(face_shape({0, 0}, widget_metrics(1.0), 1.0).empty());
}

}  // namespace
}  // namespace velaro
