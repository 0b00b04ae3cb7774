#pragma once
// The shared state with real settings files in a throw-away folder, and the
// in-memory window on one 1920 x 1080 monitor at scale 1.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include <asio/system_executor.hpp>
#include "testing/fake_window.hpp"
#include "testing/geometry_printing.hpp"

#include "app/app_state.hpp"
#include "testing/temp_folder.hpp"

namespace velaro::testing {

inline WidgetRect square_at(std::int32_t x, std::int32_t y, std::uint32_t side) { return {x, y, side, side}; }

// The record as a collapse at (x, y) with these edges leaves it.
inline WidgetGeometryState collapsed_orb(std::int32_t x, std::int32_t y, EdgeSnap horizontal = EdgeSnap::Free,
                                         EdgeSnap vertical = EdgeSnap::Free) {
  return {std::nullopt, square_at(x, y, 88), horizontal, vertical, false, false};
}

// The record as an expand of that orb into the card at `card` leaves it.
inline WidgetGeometryState expanded_orb(WidgetRect card, std::int32_t x, std::int32_t y,
                                        EdgeSnap horizontal = EdgeSnap::Free, EdgeSnap vertical = EdgeSnap::Free,
                                        bool moved = false) {
  return {card, square_at(x, y, 88), horizontal, vertical, true, moved};
}

template <class T>
void break_lock(Guarded<T>& guarded) {
  EXPECT_THROW(guarded.with([](T&) { throw std::runtime_error("holder failed"); }), std::runtime_error);
}

class WidgetFixture : public ::testing::Test {
 protected:
  TempFolder folder;
  // Window operations make no blocking calls: the system executor serves.
  AppState state{WidgetPreferences{},
                 folder / "preferences.json",
                 ApiKeySettings{},
                 folder / "api-key-profiles.json",
                 nullptr,
                 nullptr,
                 asio::system_executor()};
  FakeWindowHost host;
  FakeWindow& window = host.window;

  WidgetFixture() { window.monitors = {monitor_at(0, 0, 1920, 1080)}; }

  void remember(const WidgetGeometryState& geometry) { ASSERT_TRUE(state.widget_geometry.replace(geometry)); }

  // The slot's content; its lock must not be broken.
  std::optional<WidgetGeometryState> geometry() {
    const auto content = state.widget_geometry.copy();
    EXPECT_TRUE(content.has_value()) << "the geometry lock is broken";
    return content.value_or(std::nullopt);
  }

  std::optional<WidgetMode> drag_mode() {
    const auto content = state.drag_mode.copy();
    EXPECT_TRUE(content.has_value()) << "the drag mode lock is broken";
    return content.value_or(std::nullopt);
  }
};

}  // namespace velaro::testing
