/*
 * A saved or current window corner is tested against lists of monitors, and
 * place_back_on_a_monitor must give a new corner just when the window lies off all of them. An
 * empty optional means the window stays put, which is also the answer when the list is empty.
 */
#include "widget/monitor_fit.hpp"

#include <gtest/gtest.h>

#include "testing/geometry_printing.hpp"

namespace velaro {
namespace {

// The panel is taken from the bottom of the work area alone. It must not exceed h, since the
// unsigned subtraction would wrap.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t panel = 0,
                double scale = 1.0) {
  return {{{x, y}, {w, h}}, {{x, y}, {w, h - panel}}, scale};
}

TEST(PlaceBackOnAMonitor, OnlyAPlaceOffEveryMonitorMoves) {
  struct Case {
    const char* label;
    PhysicalPosition corner;
    std::vector<Monitor> monitors;
    std::optional<PhysicalPosition> placed;
  };
  const std::vector<Monitor> one{monitor(0, 0, 1280, 800, 40)};
  const std::vector<Monitor> two{monitor(0, 0, 1280, 800, 40), monitor(1280, 0, 1920, 1080)};
  // The centre lies 44 from the corner: 1196 + 44 = 1240 is still on a 1280 wide monitor. Below
  // the screen, y becomes 760 + 4 - 88 = 676, clear of the panel.
  const Case cases[] = {
      {"on the monitor", {600, 300}, one, std::nullopt},
      {"snapped to the right edge: the corner is past it, the centre is not", {1196, 300}, one, std::nullopt},
      {"snapped to the top-left corner", {-4, -4}, one, std::nullopt},
      {"far to the right: back to the right edge of the work area", {5000, 300}, one, PhysicalPosition{1196, 300}},
      {"below the screen: above the panel", {600, 2000}, one, PhysicalPosition{600, 676}},
      {"left of everything", {-3000, -3000}, one, PhysicalPosition{-4, -4}},
      {"the second monitor was unplugged", {2500, 900}, one, PhysicalPosition{1196, 676}},
      {"the second monitor is there", {2500, 900}, two, std::nullopt},
      {"nearest of two", {4000, 100}, two, PhysicalPosition{3116, 100}},
      {"no monitor known", {5000, 300}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(place_back_on_a_monitor(c.corner, {88, 88}, c.monitors), c.placed) << c.label;
  }
}

}  // namespace
}  // namespace velaro
